// Small soundfont files (SF2) written by the tests: presets, instruments and samples given as
// plain data and laid out as a file on disk has them, plus the byte-level edits that make the
// malformed files of the tests (chunks found by their ids, records and fields patched).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qil::test {

// Serialises vectors of presets, instruments and samples into SF2 bytes, and then locates and
// patches fields in such bytes. Tables refer to each other by position: a kInstrument amount
// indexes `instruments` and a kSampleId amount indexes `samples`, so reordering a vector changes
// what its users mean. bytes() checks none of these references and builds from the inside out,
// because a chunk's header needs the size of its finished content. GeneralMidi() supplies the
// stock data, which a test may alter before calling bytes(). SoundfontBytes then works on the
// result, and its setters leave the enclosing sizes as they were.
struct SoundfontBuilder {
  // `amount` holds raw 16 bits whose meaning depends on `oper`: a signed value, an index, or a low
  // and high pair made by Range().
  struct Gen {
    uint16_t oper;
    uint16_t amount;
  };
  // bytes() writes the five fields in this order, 10 bytes a record.
  struct Mod {
    uint16_t source, destination;
    int16_t amount;
    uint16_t amountSource, transform;
  };
  // Generators are written in the order given. SF2 wants a key range first, a velocity range after
  // it, and the instrument or sample reference last, so lists must be filled that way.
  struct Zone {
    std::vector<Gen> gens;
    std::vector<Mod> mods;
  };
  struct Preset {
    std::string name;
    uint16_t program, bank;
    std::vector<Zone> zones;
  };
  struct Instrument {
    std::string name;
    std::vector<Zone> zones;
  };
  // `data` is copied out as it is, and the loop points are made absolute by bytes(). `link` is
  // written unchanged and is an index into `samples`.
  struct Sample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart, loopEnd;  // frames from the sample's start
    uint32_t rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0, type = 1;
  };

  // Generators of the format that the tests use.
  enum : uint16_t {
    kPan = 17,
    kAttackVolEnv = 34,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kAttenuation = 48,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kRootKey = 58,
  };
  static Gen Range(uint16_t oper, uint8_t low, uint8_t high) {
    // The low bound goes in the low byte, which comes first on disk: 64 to 127 gives 0x7F40.
    return Gen{oper, static_cast<uint16_t>(low | high << 8)};
  }

  std::vector<Preset> presets;
  std::vector<Instrument> instruments;
  std::vector<Sample> samples;
  uint16_t versionMajor = 2, versionMinor = 1;
  bool terminalGens = true, terminalMods = true;  // false leaves those terminal records out

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> info;
    Chunk(info, "ifil", {Le16(versionMajor), Le16(versionMinor)});
    Chunk(info, "isng", {Text("EMU8000", 8)});
    Chunk(info, "INAM", {Text("Test soundfont", 16)});

    std::vector<uint8_t> smpl;
    std::vector<uint32_t> starts;
    for (const Sample& sample : samples) {
      // Sample headers count in frames of the whole pool, hence bytes divided by two. With 100
      // frames a sample, the 46 zero frames put the starts at 0, 146, 292 and so on.
      starts.push_back(static_cast<uint32_t>(smpl.size() / 2));
      for (int16_t s : sample.data) Append(smpl, Le16(static_cast<uint16_t>(s)));
      smpl.resize(smpl.size() + 46 * 2);  // the zero frames after every sample
    }
    std::vector<uint8_t> sdta;
    Chunk(sdta, "smpl", {smpl});

    std::vector<uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    // Running record counts shared by both lambdas below. They are stored as 16-bit indices, so a
    // table must stay under 65536 records.
    size_t bags = 0, gens = 0, mods = 0;
    auto zones = [&](const std::vector<Zone>& list, std::vector<uint8_t>& bag,
                     std::vector<uint8_t>& gen, std::vector<uint8_t>& mod) {
      for (const Zone& zone : list) {
        // A bag record holds only where its zone starts; the zone ends where the next record
        // starts. The counts must therefore be written before this zone's records are added to
        // them: zones of 1, 3 and 4 generators get 0, 1 and 4.
        Append(bag, Le16(static_cast<uint16_t>(gens)));
        Append(bag, Le16(static_cast<uint16_t>(mods)));
        for (const Gen& g : zone.gens) {
          Append(gen, Le16(g.oper));
          Append(gen, Le16(g.amount));
        }
        for (const Mod& m : zone.mods) {
          for (uint16_t v : {m.source, m.destination, static_cast<uint16_t>(m.amount),
                             m.amountSource, m.transform}) {
            Append(mod, Le16(v));
          }
        }
        gens += zone.gens.size();
        mods += zone.mods.size();
        ++bags;
      }
    };
    auto terminals = [&](std::vector<uint8_t>& bag, std::vector<uint8_t>& gen,
                         std::vector<uint8_t>& mod) {
      // One more bag record closes the last zone by giving the final counts. It is not added to
      // `bags`, so the terminal header written with `bags` points at this very record.
      Append(bag, Le16(static_cast<uint16_t>(gens)));
      Append(bag, Le16(static_cast<uint16_t>(mods)));
      // A generator record is 4 bytes and a modulator record 10, all zeros here. When they are
      // left out, the indices above still point just past the last real record.
      if (terminalGens) gen.resize(gen.size() + 4);
      if (terminalMods) mod.resize(mod.size() + 10);
    };
    for (const Preset& preset : presets) {
      Append(phdr, Text(preset.name, 20));
      Append(phdr, Le16(preset.program));
      Append(phdr, Le16(preset.bank));
      // Must come before zones(), which advances `bags`. The stock presets get 0, 2, 3, 5, 6, 7
      // and 8, and the terminal header gets 9.
      Append(phdr, Le16(static_cast<uint16_t>(bags)));
      phdr.resize(phdr.size() + 12);
      zones(preset.zones, pbag, pgen, pmod);
    }
    // The 24 bytes cover the 20-byte name plus a zero program and bank, so the bag index lands at
    // offset 24 as in the other records.
    Append(phdr, Text("EOP", 24));
    Append(phdr, Le16(static_cast<uint16_t>(bags)));
    phdr.resize(phdr.size() + 12);
    terminals(pbag, pgen, pmod);

    // Instruments have bag, generator and modulator tables of their own, so their indices start
    // again from 0.
    bags = gens = mods = 0;
    for (const Instrument& instrument : instruments) {
      Append(inst, Text(instrument.name, 20));
      Append(inst, Le16(static_cast<uint16_t>(bags)));
      zones(instrument.zones, ibag, igen, imod);
    }
    Append(inst, Text("EOI", 20));
    Append(inst, Le16(static_cast<uint16_t>(bags)));
    terminals(ibag, igen, imod);

    for (size_t i = 0; i < samples.size(); ++i) {
      const Sample& sample = samples[i];
      const uint32_t start = starts[i];
      Append(shdr, Text(sample.name, 20));
      // Start, end, loop start and loop end, all absolute. Sample 1 of a 100-frame set gets 146,
      // 246, 196 and 238; the end leaves out the zero frames.
      for (uint32_t v : {start, start + static_cast<uint32_t>(sample.data.size()),
                         start + sample.loopStart, start + sample.loopEnd, sample.rate}) {
        Append(shdr, Le32(v));
      }
      shdr.push_back(sample.pitch);
      shdr.push_back(static_cast<uint8_t>(sample.correction));
      Append(shdr, Le16(sample.link));
      Append(shdr, Le16(sample.type));
    }
    // The name is followed by zeros to the full 46-byte record.
    Append(shdr, Text("EOS", 46));

    std::vector<uint8_t> pdta;
    // The order of these nine chunks is fixed by the format, and the tests expect a file with
    // another order to be refused.
    Chunk(pdta, "phdr", {phdr});
    Chunk(pdta, "pbag", {pbag});
    Chunk(pdta, "pmod", {pmod});
    Chunk(pdta, "pgen", {pgen});
    Chunk(pdta, "inst", {inst});
    Chunk(pdta, "ibag", {ibag});
    Chunk(pdta, "imod", {imod});
    Chunk(pdta, "igen", {igen});
    Chunk(pdta, "shdr", {shdr});

    std::vector<uint8_t> body = Text("sfbk", 4);
    // The form id is passed as a part so that it counts in the list's size.
    Chunk(body, "LIST", {Text("INFO", 4), info});
    Chunk(body, "LIST", {Text("sdta", 4), sdta});
    Chunk(body, "LIST", {Text("pdta", 4), pdta});
    std::vector<uint8_t> file;
    Chunk(file, "RIFF", {body});
    return file;
  }

  // A mono sample of `frames` frames: a sine of `cycles` periods over it, or noise from `seed`
  // when `cycles` is 0, looped over most of its second half.
  static Sample Wave(const std::string& name, size_t frames, double cycles, uint32_t seed = 1) {
    // The loop ends 8 frames before the sample does, so `frames` must be at least 8: 100 frames
    // loop from 50 to 92.
    Sample sample{name, {}, static_cast<uint32_t>(frames / 2), static_cast<uint32_t>(frames - 8)};
    for (size_t i = 0; i < frames; ++i) {
      double v;
      if (cycles > 0) {
        v = std::sin(6.283185307179586 * cycles * static_cast<double>(i) /
                     static_cast<double>(frames));
      } else {
        // Unsigned arithmetic wraps, so a seed gives the same noise on each run. The top 16 bits
        // become a value from -1 up to just below 1.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double>(seed >> 16) / 32768.0 - 1.0;
      }
      sample.data.push_back(static_cast<int16_t>(v * 20000));
    }
    return sample;
  }

  // A General MIDI-like soundfont: programs 0, 5, 26 and 48 of bank 0, program 5 of bank 1 and
  // kits 0 and 25 of bank 128, over instruments and samples of their own; instrument 4 and
  // sample 6 are used by no preset. `frames`: each sample's length.
  static SoundfontBuilder GeneralMidi(size_t frames = 2000) {
    SoundfontBuilder b;
    // Scaling the periods by the length keeps each pitch: SineLow has 20 periods in 2000 frames
    // and 1 in 100, so one period is 100 frames either way.
    const double c = static_cast<double>(frames) / 2000;  // periods per 2000 frames
    b.samples = {Wave("SineLow", frames, 20 * c), Wave("SineHigh", frames, 61 * c),
                 Wave("Square", frames, 33 * c),  Wave("Kick", frames, 5 * c),
                 Wave("Snare", frames, 0, 7),     Wave("Hat", frames, 0, 99),
                 Wave("Unused", frames, 3 * c)};
    // A loop of no length at the sample's start; the kit zones that use these samples carry no
    // kSampleModes either.
    b.samples[3].loopStart = b.samples[3].loopEnd = 0;
    b.samples[4].loopStart = b.samples[4].loopEnd = 0;
    b.samples[5].rate = 22050;
    b.samples[1].pitch = 72;
    b.samples[2].correction = -12;
    const Mod wheelToPan{0x0081, kPan, 200, 0, 0};
    const Mod velocityToAttenuation{0x0502, kAttenuation, 480, 0, 0};
    const Gen looped{kSampleModes, 1};
    // The presets below name these by position: Keys 0, Organ 1, Guitar 2, Kit 3, Unused 4.
    // Negative amounts are given as 16-bit patterns: 0xFF38 is -200 and 0xF830 is -2000. Adding or
    // removing a zone or generator shifts the record numbers that the tests patch.
    b.instruments = {
        {"Keys",
         {{{{kAttenuation, 30}}, {}},  // global zone
          {{Range(kKeyRange, 0, 63), looped, {kSampleId, 0}}, {}},
          {{Range(kKeyRange, 64, 127), {kPan, 0xFF38}, looped, {kSampleId, 1}}, {}}}},
        {"Organ",
         {{{Range(kVelRange, 0, 90), looped, {kReleaseVolEnv, 0xF830}, {kSampleId, 2}},
           {velocityToAttenuation}},
          {{Range(kVelRange, 91, 127), {kFineTune, 20}, looped, {kSampleId, 1}}, {}}}},
        {"Guitar",
         {{{looped, {kDecayVolEnv, 0xFA00}, {kSustainVolEnv, 300}, {kRootKey, 57}, {kSampleId, 2}},
           {wheelToPan}}}},
        {"Kit",
         {{{Range(kKeyRange, 35, 36), {kSampleId, 3}}, {}},
          {{Range(kKeyRange, 37, 40), {kSampleId, 4}}, {}},
          {{Range(kKeyRange, 41, 60), {kAttackVolEnv, 0xF000}, {kSampleId, 5}}, {}}}},
        {"Unused", {{{{kSampleId, 6}}, {}}}},
    };
    // File order, not sorted by bank or program; the tests address presets by this position.
    b.presets = {
        {"Piano", 0, 0, {{{{kPan, 100}}, {}}, {{{kInstrument, 0}}, {}}}},
        {"Organ", 5, 0, {{{{kCoarseTune, 0xFFFF}, {kInstrument, 1}}, {wheelToPan}}}},
        {"Guitar",
         26,
         0,
         {{{Range(kKeyRange, 0, 70), {kInstrument, 2}}, {}},
          {{Range(kKeyRange, 71, 127), {kInstrument, 0}}, {}}}},
        {"Organ 2", 5, 1, {{{{kCoarseTune, 12}, {kInstrument, 1}}, {}}}},
        {"Standard", 0, 128, {{{{kInstrument, 3}}, {}}}},
        {"Room", 25, 128, {{{{kAttenuation, 60}, {kInstrument, 3}}, {}}}},
        {"Strings", 48, 0, {{{{kReleaseVolEnv, 0x0400}, {kInstrument, 1}}, {}}}},
    };
    return b;
  }

  static std::vector<uint8_t> Le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  }
  static std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
  // `text` in a field of `size` bytes, padded with zeros.
  static std::vector<uint8_t> Text(const std::string& text, size_t size) {
    std::vector<uint8_t> field(size);
    // Longer text is cut, and text that fills the field has no terminating zero.
    std::memcpy(field.data(), text.data(), std::min(text.size(), size));
    return field;
  }
  static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    // `bytes` must not be `to` itself, since insert may move the storage it reads from.
    to.insert(to.end(), bytes.begin(), bytes.end());
  }
  static void Chunk(std::vector<uint8_t>& to, const char* id,
                    std::initializer_list<std::vector<uint8_t>> parts) {
    size_t size = 0;
    for (const auto& part : parts) size += part.size();
    Append(to, Text(id, 4));
    Append(to, Le32(static_cast<uint32_t>(size)));
    for (const auto& part : parts) Append(to, part);
    // RIFF chunks start at even offsets. The pad byte is left out of this chunk's size but counts
    // in that of the list around it.
    if (size % 2) to.push_back(0);
  }
};

// Byte-level access to a soundfont file's chunks, for the malformed files.
struct SoundfontBytes {
  std::vector<uint8_t> file;

  // The offset of the header of the list (by its form) or chunk with `id` in the file's lists;
  // the file's size when there is none.
  size_t chunk(const char* id) const {
    // Lists start after the 12 bytes of RIFF header and form. The step adds no pad byte, which
    // fits because every chunk that bytes() writes has an even size.
    for (size_t at = 12; at + 12 <= file.size(); at += 8 + size(at)) {
      if (std::memcmp(&file[at + 8], id, 4) == 0) return at;
      // A list that claims more than the file holds is searched only as far as the file goes.
      const size_t end = std::min<size_t>(file.size(), at + 8 + size(at));
      for (size_t sub = at + 12; sub + 8 <= end; sub += 8 + size(sub)) {
        if (std::memcmp(&file[sub], id, 4) == 0) return sub;
      }
    }
    return file.size();
  }
  uint32_t size(size_t at) const {
    // The top byte is widened to unsigned first, so that 0x80 or more is not shifted into the sign
    // bit of an int.
    return file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24;
  }
  // The 16-bit field at `offset` of record `index` of the table `id` of `recordSize` bytes.
  uint8_t* field(const char* id, size_t recordSize, size_t index, size_t offset) {
    // The 8 skips the chunk header. Nothing is checked here: the chunk must exist and the record
    // must lie in the file. The pointer is good until `file` is resized.
    return &file[chunk(id) + 8 + index * recordSize + offset];
  }
  uint16_t get16(const char* id, size_t recordSize, size_t index, size_t offset) {
    const uint8_t* p = field(id, recordSize, index, offset);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void set16(const char* id, size_t recordSize, size_t index, size_t offset, uint16_t value) {
    uint8_t* p = field(id, recordSize, index, offset);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
  }
  // Takes an offset in the file, not a table record; a chunk's size field is at chunk(id) + 4.
  void set32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // Sets the RIFF size to the file's.
  void fitRiff() { set32(4, static_cast<uint32_t>(file.size() - 8)); }
};

}  // namespace qil::test
