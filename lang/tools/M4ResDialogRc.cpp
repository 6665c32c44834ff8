#include "M4ResDialog.h"

std::string MakeRcDialog(const _struct_dialog&) { return {}; }
