// A media component that decodes and encodes nothing, for test engines.
#pragma once

#include "audio/IQuillonMF.hpp"

namespace qil {

// Starts successfully but reports each file as having no metadata, each format as having no
// encoder, and each decode as an empty wave.
class NullMF : public IQuillonMF {
 public:
  bool init() override { return true; }
  std::optional<AudioMetadata> getMetadata(const String&) override { return std::nullopt; }
  bool isEncoderAvailable(AudioFormat) override { return false; }
  Wave decodeReader(IReader&) override { return {}; }
  Wave decodeFile(const String&) override { return {}; }
  bool encodeWave(const String&, const Wave&, AudioFormat, int32_t, int32_t) override {
    return false;
  }
  bool getFunctions(MFFunctionTable* functions) const override {
    // A null table is refused; otherwise its old contents are replaced by value-initialised
    // entries and the call succeeds.
    if (functions == nullptr) return false;
    *functions = {};
    return true;
  }
};

}  // namespace qil
