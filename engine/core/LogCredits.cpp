// Credit blocks: a c0 paragraph (name and version), c1 lines, an optional c2 licence.
#include "core/LogCredits.hpp"

#include "core/LogCreditsVersions.hpp"  // generated: QIL_CREDIT_VERSION_* strings

namespace qil {
namespace {

// Builds the closing part of an HTML log page from a fixed table of credits. LogCreditsFooter
// walks the table once, in order, appending a block of paragraphs per entry to a UTF-8 string, and
// converts the whole at the end. Entry texts go into the markup as they stand, so one that needs
// an angle bracket or ampersand must hold it already escaped.
struct Credit {
  const char* name;
  // Must not be null, because its first character is read; an empty string leaves the version out.
  const char* version;
  const char* line;
  const char* licence;  // lines separated by '\n'; null for none
};

// Table order is page order. The texts must be UTF-8, as the finished page is decoded as such.
const Credit kCredits[] = {
    {"Quillon Engine", "version March 2016 (x64)", "Stavelark の描画・入出力・ログを担うエンジン",
     nullptr},
    {"SDL", QIL_CREDIT_VERSION_SDL2, "Simple DirectMedia Layer: window, events and input",
     "zlib License"},
    {"libepoxy", QIL_CREDIT_VERSION_EPOXY, "OpenGL function pointer management", "MIT License"},
    {"GTK", QIL_CREDIT_VERSION_GTK, "Message boxes and dialogs", "GNU LGPL version 2.1 or later"},
    {"GLib", QIL_CREDIT_VERSION_GLIB, "Main loop and file services of GTK",
     "GNU LGPL version 2.1 or later"},
    {"Pango", QIL_CREDIT_VERSION_PANGO, "Text layout in dialogs", "GNU LGPL version 2 or later"},
    {"cairo", QIL_CREDIT_VERSION_CAIRO, "2D drawing of dialogs", "GNU LGPL version 2.1 / MPL 1.1"},
    {"Xlib", QIL_CREDIT_VERSION_X11, "X Window System client library: the splash window",
     "MIT License"},
    {"FreeType", QIL_CREDIT_VERSION_FREETYPE, "Glyph outlines and bitmaps",
     "Portions of this software are copyright (c) The FreeType Project (www.freetype.org).\nAll "
     "rights reserved. FreeType License"},
    {"Fontconfig", QIL_CREDIT_VERSION_FONTCONFIG, "Font lookup by face name", "MIT-style License"},
    {"HarfBuzz", QIL_CREDIT_VERSION_HARFBUZZ, "Text shaping in dialogs", "Old MIT License"},
    {"libpng", QIL_CREDIT_VERSION_LIBPNG, "PNG reading and writing",
     "libpng License / PNG Reference Library License version 2"},
    {"zlib", QIL_CREDIT_VERSION_ZLIB, "Compression",
     "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\nzlib License"},
    {"libjpeg-turbo", QIL_CREDIT_VERSION_TURBOJPEG, "JPEG reading and writing (TurboJPEG)",
     "IJG License / Modified BSD License / zlib License"},
    {"OpenJPEG", QIL_CREDIT_VERSION_OPENJPEG, "JPEG 2000 reading", "BSD 2-Clause License"},
    {"libwebp", QIL_CREDIT_VERSION_WEBP, "WebP reading and writing", "BSD 3-Clause License"},
    {"LibTIFF", QIL_CREDIT_VERSION_TIFF, "TIFF reading and writing", "libtiff License"},
    {"GIFLIB", QIL_CREDIT_VERSION_GIF, "GIF reading and writing", "MIT License"},
    {"libzip", QIL_CREDIT_VERSION_ZIP, "ZIP archive reading", "BSD 3-Clause License"},
    {"FluidSynth", QIL_CREDIT_VERSION_FLUIDSYNTH, "MIDI synthesis",
     "GNU LGPL version 2.1 or later"},
    {"{fmt}", QIL_CREDIT_VERSION_FMT, "Text formatting", "MIT License"},
    {"Boost", QIL_CREDIT_VERSION_BOOST, "Tokenizer and flat containers",
     "Boost Software License 1.0"},
    {"OpenCV", QIL_CREDIT_VERSION_OPENCV, "Image resizing and face detection",
     "Apache License 2.0"},
    {"libavcodec", QIL_CREDIT_VERSION_AVCODEC, "FFmpeg: audio and video codecs",
     "GNU LGPL version 2.1 or later"},
    {"libavformat", QIL_CREDIT_VERSION_AVFORMAT, "FFmpeg: containers",
     "GNU LGPL version 2.1 or later"},
    {"libswscale", QIL_CREDIT_VERSION_SWSCALE, "FFmpeg: picture scaling",
     "GNU LGPL version 2.1 or later"},
    {"libswresample", QIL_CREDIT_VERSION_SWRESAMPLE, "FFmpeg: audio resampling",
     "GNU LGPL version 2.1 or later"},
    {"libavutil", QIL_CREDIT_VERSION_AVUTIL, "FFmpeg: utilities", "GNU LGPL version 2.1 or later"},
    {"FAudio", QIL_CREDIT_VERSION_FAUDIO, "Audio mixing and 3D audio", "zlib License"},
    {"libogg", QIL_CREDIT_VERSION_OGG, "Ogg bitstreams", "BSD 3-Clause License"},
    {"libvorbis", QIL_CREDIT_VERSION_VORBIS, "Vorbis audio", "BSD 3-Clause License"},
    {"Opus", QIL_CREDIT_VERSION_OPUS, "Opus audio", "BSD 3-Clause License"},
    {"opusfile", QIL_CREDIT_VERSION_OPUSFILE, "Opus file reading", "BSD 3-Clause License"},
};

// Stops the build when an entry is added or dropped without changing this count: the engine itself
// plus 32 libraries.
static_assert(sizeof(kCredits) / sizeof(kCredits[0]) == 33, "the page credits 33 components");

}  // namespace

String LogCreditsFooter() {
  std::string page = "\n<br>\n";
  for (const Credit& credit : kCredits) {
    page += "<p class=\"c0\">";
    page += credit.name;
    // The separating space is added together with the version, so a name without one has no
    // trailing blank.
    if (credit.version[0] != '\0') {
      page += ' ';
      page += credit.version;
    }
    page += "</p>\n<p class=\"c1\">";
    page += credit.line;
    page += "</p>\n";
    // A null licence skips the whole c2 paragraph, as for the engine's own entry; an empty string
    // would still give a paragraph with one break.
    if (credit.licence) {
      page += "<p class=\"c2\">";
      std::string licence = credit.licence;
      size_t start = 0;
      // Each pass emits one line and its break. For "A\nB" (size 3) the passes cover 0 to 1 and 2
      // to 3, then start is 4 and the loop ends. The test includes equality so that a text ending
      // in a newline still yields its last, empty line.
      while (start <= licence.size()) {
        size_t end = licence.find('\n', start);
        // The last line has no newline after it. Without this clamp, end + 1 would wrap from npos
        // to 0 and the loop would start over forever.
        if (end == std::string::npos) end = licence.size();
        page += licence.substr(start, end - start);
        page += "<br>";
        start = end + 1;
      }
      page += "</p>\n";
    }
    page += "<br>\n";
  }
  // Closes body and html elements that are not opened here, so the footer has to be the last thing
  // written to the page.
  page += "</body>\n</html>";
  return FromUTF8(page);
}

}  // namespace qil
