#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CameraRegister.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "Platform.h"
#include "RecoverCommon.h"

namespace {

#ifdef _WIN32
constexpr bool kProfileWritesRewriteHeaders = true;
#else
constexpr bool kProfileWritesRewriteHeaders = false;
#endif

// Cameras whose registration is looked at: those the text has sections for
// (a few), and two it may not.
constexpr size_t kCamerasLooked = 8;

// What the program reads of a settings file: the camera model, whether the
// delete option may delete, and each camera's registration.
struct _struct_settings_view {
  int nLoad = 0;
  CConfigMap mapConfig;
  std::string strProblem;
  std::map<int, _struct_camera_registration> mapRegistration;

  bool operator==(const _struct_settings_view& other) const {
    if (nLoad != other.nLoad || mapConfig != other.mapConfig || strProblem != other.strProblem) return false;
    if (mapRegistration.size() != other.mapRegistration.size()) return false;
    for (const auto& [camera, registration] : mapRegistration) {
      const auto found = other.mapRegistration.find(camera);
      if (found == other.mapRegistration.end() || found->second.nState != registration.nState ||
          found->second.strReason != registration.strReason)
        return false;
    }
    return true;
  }
};

_struct_settings_view ReadView(const std::string& path) {
  _struct_settings_view view;
  g_mapConfig.clear();
  view.nLoad = load_config();
  view.mapConfig = g_mapConfig;
  view.strProblem = CameraSettingsProblem(path);
  const CCameraHeaders headers = ReadCameraHeaders(m4fuzz::ReadBytes(path));
  std::vector<int> cameras = {1, 99999};
  for (const auto& [number, list] : headers) {
    if (cameras.size() >= kCamerasLooked) break;
    if (number.size() <= 5) cameras.push_back(std::stoi(number));
  }
  for (int camera : cameras) view.mapRegistration[camera] = ReadCameraRegistration(path, camera);
  return view;
}

// Where the registration answers, it is what the profile functions read.
std::string CheckAgainstProfileReader(const _struct_settings_view& view, const std::string& path) {
  for (const auto& [camera, registration] : view.mapRegistration) {
    if (registration.nState == ECameraRegistration::Unknown) continue;
    std::string address = plat::GetProfileString(MakeCameraSection(camera), "Address", "", path);
    if (address.size() > 259) address.resize(259);
    if (address.empty() != (registration.nState == ECameraRegistration::Unregistered))
      return "camera " + std::to_string(camera) + " is answered otherwise than the profile reader reads it";
  }
  return {};
}

}  // namespace

std::string FuzzSettingsFileInput(const uint8_t* data, size_t size) {
  const std::string folder = m4fuzz::ScratchFolder() + plat::kPathSep + "etc";
  if (plat::FolderCreate(folder) != 0 && !plat::PathExists(folder)) return {};
  const std::string path = folder + "/config4.ini";
  if (!m4fuzz::WriteBytes(path, data, size)) return {};
  SetConfigPath(path);
  GetCommonLog().m_strModulePath.clear();  // no log files

  const _struct_settings_view before = ReadView(path);
  std::string broken = CheckAgainstProfileReader(before, path);
  // The outcome keys a run writes change nothing the program reads of cameras.
  // (Windows' profile functions rewrite headers spelled otherwise, such as
  // "[ CAMERA_00001 ]", when they write a key: there the rule is not the
  // program's to keep. Nor where a byte 0x1A ends the file for the settings
  // reader, which reads it in text mode, but not for the profile functions:
  // a key written over the line that holds it makes the rest readable.)
  const bool bTextEndMark = std::find(data, data + size, uint8_t{0x1A}) != data + size;
  if (broken.empty() && !kProfileWritesRewriteHeaders && !bTextEndMark &&
      plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", path) &&
      plat::WriteProfileString("MAIN", "AutoRepairFailCounter", "0", path)) {
    if (!(ReadView(path) == before)) broken = "writing the outcome keys changed what is read of the cameras";
  }
  SetConfigPath("");
  plat::FileRemove(path);
  return broken;
}
