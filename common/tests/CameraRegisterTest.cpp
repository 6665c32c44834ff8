// What a settings file's text says of a camera's registration: an answer
// only where it says one thing.
#include "CameraRegister.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr ECameraRegistration kYes = ECameraRegistration::Registered;
constexpr ECameraRegistration kNo = ECameraRegistration::Unregistered;
constexpr ECameraRegistration kUnknown = ECameraRegistration::Unknown;

// Each row is parsed and answered on its own. A section counts as an answer only when it is
// spelled exactly as in [CAMERA_00001]: the same number with fewer digits, in lower case or
// without the closing bracket gives Unknown, as do two sections of one camera.
TEST(CameraRegistration, OnlyASettingsFileThatSaysOneThingAnswers) {
  struct {
    const char* name;
    // The row with the long address shows how much of a value is compared. 300 times 'a' and 259
    // times 'a' followed by 'b' first differ at character 260, and they still count as the same
    // address.
    std::string text;
    // The number asked about, which need not occur in the text. 100001 and -1 have no five-digit
    // section name, so they are answered Unknown and not Unregistered.
    int camera;
    ECameraRegistration state;
    // Empty for the Registered and Unregistered rows, the exact message for the Unknown ones. With
    // four sections the message names the first three and ends in "...", but its count still says
    // 4.
    const char* reason;
  } const cases[] = {
      {"one section with an address", "[CAMERA_00001]\r\nAddress=10.0.0.1\r\n", 1, kYes, ""},
      {"LF line ends, blanks and quotes", "[CAMERA_00001]  \n  address = \"10.0.0.1\" \n", 1, kYes, ""},
      {"no section", "[CAMERA_00002]\r\nAddress=10.0.0.2\r\n", 1, kNo, ""},
      {"no address", "[CAMERA_00001]\r\nCameraName=A\r\n", 1, kNo, ""},
      {"an empty address", "[CAMERA_00001]\r\nAddress=\r\n", 1, kNo, ""},
      {"an address of blanks in quotes", "[CAMERA_00001]\r\nAddress=\"\"\r\n", 1, kNo, ""},
      {"an address line without equals sign", "[CAMERA_00001]\r\nAddress\r\n", 1, kNo, ""},
      {"the same address twice", "[CAMERA_00001]\r\nAddress=a\r\nAddress=a\r\n", 1, kYes, ""},
      {"an address in the section before", "[CAMERA_00002]\r\nAddress=a\r\n[CAMERA_00001]\r\n", 1, kNo, ""},
      {"an address after the section ended", "[CAMERA_00001]\r\n[OTHER]\r\nAddress=a\r\n", 1, kNo, ""},
      {"camera 0 and camera 99999", "[CAMERA_00000]\r\nAddress=a\r\n", 0, kYes, ""},
      {"a long address cut as the suite reads it", "[CAMERA_00001]\r\nAddress=" + std::string(300, 'a') +
           "\r\nAddress=" + std::string(259, 'a') + "b\r\n", 1, kYes, ""},
      {"two sections", "[CAMERA_00001]\r\nCameraName=A\r\n[MAIN]\r\n[CAMERA_00001]\r\nAddress=a\r\n", 1, kUnknown,
       "the settings file has 2 sections of camera 1: [CAMERA_00001] [CAMERA_00001]"},
      {"four sections",
       "[CAMERA_00001]\n[CAMERA_1]\n[camera_001]\n[CAMERA_000001]\n", 1, kUnknown,
       "the settings file has 4 sections of camera 1: [CAMERA_00001] [CAMERA_1] [camera_001] ..."},
      {"one digit", "[CAMERA_1]\r\nAddress=a\r\n", 1, kUnknown, "its section is written [CAMERA_1], not [CAMERA_00001]"},
      {"one digit, no address", "[CAMERA_7]\r\n", 7, kUnknown, "its section is written [CAMERA_7], not [CAMERA_00007]"},
      {"lower case", "[camera_00001]\r\nAddress=a\r\n", 1, kUnknown,
       "its section is written [camera_00001], not [CAMERA_00001]"},
      {"no closing bracket", "[CAMERA_00001\r\nAddress=a\r\n", 1, kUnknown,
       "its section is written [CAMERA_00001, not [CAMERA_00001]"},
      {"different addresses", "[CAMERA_00001]\r\nAddress=\r\nAddress=a\r\n", 1, kUnknown,
       "its section [CAMERA_00001] gives \"Address\" 2 times with different values"},
      {"a number beyond five digits", "[CAMERA_00001]\r\nAddress=a\r\n", 100001, kUnknown,
       "camera 100001 has no five-digit section name"},
      {"a negative number", "", -1, kUnknown, "camera -1 has no five-digit section name"},
      {"a header of other digits does not count", "[CAMERA_100001]\r\nAddress=a\r\n[CAMERA_00001]\r\n", 1, kNo, ""},
      {"text after the bracket", "[CAMERA_00001] ; note\r\nAddress=a\r\n", 1, kYes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const _struct_camera_registration result = GetCameraRegistration(ReadCameraHeaders(c.text), c.camera);
    EXPECT_EQ(result.nState, c.state);
    EXPECT_EQ(result.strReason, c.reason);
  }
}

// One pass over the text: a file of many sections and long lines is read
// in one go and every camera answered from it.
TEST(CameraRegistration, EveryCameraOfAManyCameraFileFromOneReading) {
  std::string text;
  for (int camera = 1; camera <= 2000; ++camera) {
    // The header is 16 characters for each of these cameras, so it fits with its terminator.
    char header[32];
    std::snprintf(header, sizeof header, "[CAMERA_%05d]\r\n", camera);
    text += header;
    text += "CameraName=" + std::string(200, 'n') + "\r\n";
    // Only even cameras get an address, so the expected answers alternate. An address credited to
    // the section after it would show up as a registered odd camera.
    if (camera % 2 == 0) text += "Address=10.0." + std::to_string(camera) + "\r\n";
  }
  const CCameraHeaders headers = ReadCameraHeaders(text);
  // Sections without an address are counted too: 1000 of the 2000 have none.
  EXPECT_EQ(headers.size(), 2000u);
  for (int camera = 1; camera <= 2000; ++camera) {
    EXPECT_EQ(GetCameraRegistration(headers, camera).nState, camera % 2 == 0 ? kYes : kNo) << camera;
  }
  // One past the last section: a camera that the file does not mention is Unregistered, not
  // Unknown.
  EXPECT_EQ(GetCameraRegistration(headers, 2001).nState, kNo);
}

}  // namespace
