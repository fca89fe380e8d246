#pragma once

#include <string>
#include <string_view>
#include <vector>

// Functions on "/"-separated text paths, shared by both providers, the transfer
// engine, the file panes and the editor. They look at text only, never at a disk.
namespace orrindel {

// The pieces between "/" characters; empty ones (from repeated, leading or
// trailing "/") are dropped.
std::vector<std::string_view> pathComponents(std::string_view path);

// The folder that holds `path`; always absolute, "/" for the root and for a
// path without components.
std::string parentPath(std::string_view path);

// The last non-empty component, or the empty text when there is none.
std::string lastPathComponent(std::string_view path);

// `name` inside `folder`, with exactly one "/" between them when the folder
// does not already end with one.
std::string joinPath(std::string_view folder, std::string_view name);

// The text after the last "." of a file name, without the dot; empty when the
// name has no "." or its last "." is its first or last character (".profile",
// "notes.").
std::string_view pathExtension(std::string_view name);

// The components without "." and with each ".." taken back together with the
// one before it; ".." at the top stays at the top.
std::vector<std::string> standardizedComponents(std::string_view path);

// The absolute path of the standardised components: two texts naming the same
// path (repeated "/", ".", "..") become equal.
std::string standardizedPath(std::string_view path);

}  // namespace orrindel
