// The texts the programs show: string resources of the current resource
// module (the language module once start-up has loaded it).
#pragma once

#include <string>

#include "PlatResource.h"

// The module every string, dialog and image is loaded from (the language
// module once start-up has loaded it; null before and after).
void SetResourceModule(plat::CResourceModule* module);
plat::CResourceModule* GetResourceModule();

// String id of the current resource module as text of the system code page,
// at most 511 bytes (a longer text is cut after its last whole character that
// fits). A missing string gives an empty text.
std::string LoadStringAnsi(unsigned id);

// printf-style formatting of a UTF-16 text with one text argument: "%s"
// (also "%ls", "%S") takes the argument, "%%" gives "%"; any other
// conversion is kept as written.
std::u16string FormatWithText(const std::u16string& format, const std::u16string& argument);
