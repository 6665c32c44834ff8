// Links inside folder trees: symbolic links (Linux and Windows) and junctions
// (Windows). A tree walk that must stay inside its tree asks about each entry
// before it enters it or deletes it, since the listing and the file status
// follow links.
//
// On Windows a link is a reparse point (FILE_ATTRIBUTE_REPARSE_POINT): a
// junction or a directory link is a folder link whatever it names, a file
// link is a file link when its target can be opened.
#pragma once

#include <string>

namespace plat {

enum class ELinkKind {
  None = 0,    // not a link (or the path cannot be read)
  File = 1,    // a link naming a file
  Folder = 2,  // a link naming a folder
  Broken = 3,  // a link naming nothing (missing target, or a loop of links)
};

// What path itself is; its last component is not followed.
ELinkKind GetLinkKind(const std::string& path);

// Removes the link path itself, never what it names. 0 or a system error code.
int LinkRemove(const std::string& path);

// True when both paths lead to one and the same existing file or folder
// (links followed, hard links included).
bool IsSameFile(const std::string& a, const std::string& b);

// True when inner is outer itself or lies anywhere inside outer's tree, as the
// system reaches them: a relative path is taken from the current folder, "."
// and ".." are resolved, the links along the part of a path that exists are
// followed (Windows: junctions too), the part that does not exist yet is taken
// as written. Names compare as the system compares them: byte for byte on
// Linux, without letter case on Windows. "a/hlp2" is not inside "a/hlp". A
// path whose existing part cannot be resolved (a loop of links, no access)
// is compared in its absolute written form. Never fails, changes nothing.
bool IsSameOrInside(const std::string& inner, const std::string& outer);

}  // namespace plat
