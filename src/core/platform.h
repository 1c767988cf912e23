// Opening files and folders in the platform's own applications, and showing a message
// to the user. Each runs the platform's opener (xdg-open on Linux) with the path as its
// single argument, without a shell; failures return false.
#pragma once

#include <string_view>

namespace lemvara {

bool showFile(std::string_view path);
bool showFolder(std::string_view folder);
// Shows a text to the user; on a desktop without a console window, standard error.
void showMyMessage(std::string_view text);

}  // namespace lemvara
