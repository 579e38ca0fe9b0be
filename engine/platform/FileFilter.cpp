// The built-in file types.
#include "platform/FileFilter.hpp"

namespace qil {
namespace {

// Looks up a built-in file type by its index in a constant table and returns its texts as a filter
// of the caller's own.
struct Row {
  const char16_t* description;
  const char16_t* pattern;
};

// A row's position is its type number, so moving or inserting rows changes what existing numbers
// select. A missing row would still compile and leave null pointers at the end for FromType to
// read.
constexpr Row kRows[FileFilter::kTypeCount] = {
    {u"BMP (*.bmp)", u"*.bmp"},
    {u"PNG (*.png)", u"*.png"},
    {u"JPEG (*.jpg;*.jpeg)", u"*.jpg;*.jpeg"},
    {u"GIF (*.gif)", u"*.gif"},
    {u"TGA (*.tga)", u"*.tga"},
    {u"DDS (*.dds)", u"*.dds"},
    {u"WebP (*.webp)", u"*.webp"},
    {u"JPEG2000 (*.jp2)", u"*.jp2"},
    {u"TIFF (*.tif;*.tiff)", u"*.tif;*.tiff"},
    {u"PPM (*.ppm)", u"*.ppm"},
    {u"すべての画像ファイル", u"*.bmp;*.png;*.jpg;*.jpeg;*.gif"},
    {u"すべての画像ファイル",
     u"*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.tga;*.dds;*.webp;*.jp2;*.tif;*.tiff;*.ppm"},
    {u"WAVE (*.wav)", u"*.wav"},
    {u"MP3 (*.mp3)", u"*.mp3"},
    {u"Ogg Vorbis (*.ogg)", u"*.ogg"},
    {u"AAC (*.m4a)", u"*.m4a"},
    {u"WMA (*.wma)", u"*.wma"},
    {u"すべてのサウンドファイル", u"*.wav;*.mp3;*.ogg;*.m4a;*.wma"},
    {u"MIDI (*.mid;*.midi)", u"*.mid;*.midi"},
    {u"テキストファイル (*.txt)", u"*.txt"},
    {u"INI ファイル (*.ini)", u"*.ini"},
    {u"XML ファイル (*.xml)", u"*.xml"},
    {u"CSV ファイル (*.csv)", u"*.csv"},
    {u"AVI ファイル (*.avi)", u"*.avi"},
    {u"MP4 ファイル (*.mp4)", u"*.mp4"},
    {u"WMV ファイル (*.wmv)", u"*.wmv"},
    {u"MOV ファイル (*.mov)", u"*.mov"},
    {u"すべてのムービーファイル", u"*.avi;*.mp4;*.wmv;*.mov"},
    {u"すべての形式", u"*.*"},
};

}  // namespace

FileFilter FileFilter::FromType(FileFilterType type) {
  // The type is signed, so both ends need a test: 28 picks the last row, while -1 and 29 give two
  // empty strings.
  if (type < 0 || type >= kTypeCount) return {};
  return FileFilter{kRows[type].description, kRows[type].pattern};
}

}  // namespace qil
