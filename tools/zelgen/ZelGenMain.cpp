// zelgen: writes a sample recording store for trying and testing the repair.
//
//   zelgen --out /tmp/store --config /tmp/prog/etc/config4.ini --seed 7 --days 2
//
// Prints a summary; --manifest FILE also lists every file written.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <map>

#include "ZelGen.h"

namespace {

// What was written: files, split files, cameras, damage of each kind, the old
// index rows and the settings file.
void PrintSummary(const _struct_store_options& o, const _struct_store_manifest& manifest) {
  // The map is keyed by the damage name, so the lines come out in alphabetical order and a kind
  // that hit no file gets no line.
  std::map<std::string, int> damage;
  int extended = 0;
  for (const auto& f : manifest.arFile) {
    if (f.nDamage != EZelDamage::None) ++damage[ZelDamageName(f.nDamage)];
    // Counts main files that were split. The extended part has no manifest entry of its own, so it
    // is not in the file total printed below either.
    extended += f.bExtended ? 1 : 0;
  }
  std::printf("%zu recording files in %s (%d split into an extended file)\n", manifest.arFile.size(),
              o.strSaveFolder.c_str(), extended);
  std::printf("cameras: %zu registered, %zu unregistered\n", manifest.arRegistered.size(),
              manifest.arUnregistered.size());
  for (const auto& [kind, n] : damage) std::printf("damaged (%s): %d\n", kind.c_str(), n);
  if (o.bOldIndex) std::printf("old index: %d minute rows, %d recording rows\n", manifest.nOldCntRows, manifest.nOldIdxRows);
  if (!o.strConfigPath.empty()) std::printf("settings file: %s\n", o.strConfigPath.c_str());
}

}  // namespace

// Parses the options into the struct, generates the store, writes the manifest if one was asked
// for and prints the summary last. The exit code is 0 on success, 1 when generating or writing
// fails and 2 for a bad picture size; the parser returns codes of its own.
int main(int argc, char** argv) {
  _struct_store_options o;
  std::string manifestPath;
  // The command line speaks in percent while the struct holds shares, so a default share of 0.1 is
  // offered as 10. These are set before the options are declared because capture_default_str takes
  // the value the variable has at that moment.
  double damagedPercent = o.dDamagedShare * 100;
  double extendedPercent = o.dExtendedShare * 100;
  double soundPercent = o.dSoundShare * 100;
  bool noOldIndex = false;
  // Must agree with the default width and height in the struct: this text is parsed even when
  // --jpeg-size is not given, and the result overwrites both.
  std::string jpegSize = "320x240";

  CLI::App app{"Writes a sample recording store: day, camera and hour folders of recording files of every\n"
               "codec, some split into extended files, some damaged in each way the repair handles, a\n"
               "settings file with registered and unregistered cameras, and an old index database per day.\n"
               "The same options and seed always give the same store.",
               "zelgen"};
  app.add_option("--out", o.strSaveFolder, "Save folder to write the day folders into (created)")->required();
  app.add_option("--config", o.strConfigPath,
                 "Settings file to write (e.g. <program folder>/etc/config4.ini)");
  app.add_option("--seed", o.nSeed, "Seed of every choice")->capture_default_str();
  // Only has to be a number here. Whether it is a real calendar day is decided by GenerateStore,
  // which refuses 20170230, for example.
  app.add_option("--first-day", o.nFirstDay, "First day, YYYYMMDD")->capture_default_str();
  app.add_option("--days", o.nDays, "Number of days")->capture_default_str()->check(CLI::Range(1, 366));
  app.add_option("--cameras", o.nCameras, "Number of cameras")->capture_default_str()->check(CLI::Range(1, 9999));
  app.add_option("--unregistered", o.nUnregistered, "How many of the last cameras have no address")
      ->capture_default_str();
  // The range covers this value alone. First hour 23 with 2 hours passes both range checks and is
  // then refused by GenerateStore.
  app.add_option("--first-hour", o.nFirstHour, "First hour folder")->capture_default_str()->check(CLI::Range(0, 23));
  app.add_option("--hours", o.nHours, "Number of hours per camera and day")->capture_default_str()->check(CLI::Range(1, 24));
  app.add_option("--minutes", o.nMinutesPerHour, "Minutes recorded per hour")->capture_default_str()->check(CLI::Range(1, 60));
  // With 6 minutes per hour and 2 here, each hour holds 3 recordings.
  app.add_option("--recording-minutes", o.nRecordingMinutes, "Consecutive minutes of one recording")
      ->capture_default_str()->check(CLI::PositiveNumber);
  app.add_option("--frames", o.nFramesPerMinute, "Frames (or groups) per minute file")->capture_default_str()
      ->check(CLI::Range(2, 600));
  app.add_option("--jpeg", o.nJpegWeight, "Weight of JPEG cameras in the codec mix")->capture_default_str();
  app.add_option("--mpeg4", o.nMpeg4Weight, "Weight of MPEG-4 cameras")->capture_default_str();
  app.add_option("--h264", o.nH264Weight, "Weight of H.264 cameras")->capture_default_str();
  app.add_option("--jpeg-size", jpegSize, "JPEG picture size WxH")->capture_default_str();
  app.add_option("--sound", soundPercent, "Percent of cameras with sound")->capture_default_str()->check(CLI::Range(0.0, 100.0));
  app.add_option("--extended", extendedPercent, "Percent of files split into an extended file")
      ->capture_default_str()->check(CLI::Range(0.0, 100.0));
  app.add_option("--damaged", damagedPercent, "Percent of files damaged (each kind in turn)")
      ->capture_default_str()->check(CLI::Range(0.0, 100.0));
  app.add_flag("--no-old-index", noOldIndex, "Write no old index database");
  app.add_option("--manifest", manifestPath, "Write a tab-separated list of every file to this path");
  // The macro returns from main when parsing fails and also after --help, so nothing has been
  // written at that point.
  CLI11_PARSE(app, argc, argv);

  // Both numbers must convert before the limits are tested: "640x480" gives 2 conversions, while
  // "640" gives 1 and is refused. The limits themselves, 8 and 8192, are accepted.
  if (std::sscanf(jpegSize.c_str(), "%dx%d", &o.nJpegWidth, &o.nJpegHeight) != 2 || o.nJpegWidth < 8 ||
      o.nJpegHeight < 8 || o.nJpegWidth > 8192 || o.nJpegHeight > 8192) {
    std::fprintf(stderr, "zelgen: --jpeg-size must be WxH, each 8 to 8192\n");
    return 2;
  }
  // Back from percent to shares, so 25 becomes 0.25. This has to follow the parsing, which fills
  // only the percent variables.
  o.dDamagedShare = damagedPercent / 100;
  o.dExtendedShare = extendedPercent / 100;
  o.dSoundShare = soundPercent / 100;
  o.bOldIndex = !noOldIndex;

  _struct_store_manifest manifest;
  std::string error;
  if (GenerateStore(o, manifest, error) != 0) {
    std::fprintf(stderr, "zelgen: %s\n", error.c_str());
    return 1;
  }
  // The manifest comes after the store because GenerateStore fills it. Binary mode keeps the line
  // ends the same on every platform.
  if (!manifestPath.empty()) {
    std::ofstream out(manifestPath, std::ios::binary);
    out << FormatManifest(manifest);
    // A file that could not be opened is caught here too, since writing to it leaves the stream in
    // a failed state. The store is already on disk by then and stays there.
    if (!out) {
      std::fprintf(stderr, "zelgen: cannot write %s\n", manifestPath.c_str());
      return 1;
    }
  }
  PrintSummary(o, manifest);
  return 0;
}
