#include "M4ResDialog.h"

std::string MakeUiDialog(const _struct_dialog&) { return {}; }
