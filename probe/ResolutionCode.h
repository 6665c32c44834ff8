// The resolution codes of the index database: one identifier per picture size.
#pragma once

// 1 to 82 for a size of the table; 0 for any other size (640 x 480 among them).
int GetResolutionCode(int width, int height);
