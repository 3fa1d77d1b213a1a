// What the window and veknative-file-dialog (file_dialog_main.cpp) say to each other: the dialog
// kinds as the program's --kind takes them, and its exit codes. Header only: the dialog program
// links nothing of the toolkit.
#pragma once

namespace veknative::toolkit::file_dialog_words {

inline constexpr const char* kOpenFile = "open-file";
inline constexpr const char* kOpenFiles = "open-files";
inline constexpr const char* kFolder = "folder";
inline constexpr const char* kSave = "save";

// 0: the chosen paths were written, each ended by a NUL byte.
inline constexpr int kCancelled = 1;
inline constexpr int kBadArguments = 2;

}  // namespace veknative::toolkit::file_dialog_words
