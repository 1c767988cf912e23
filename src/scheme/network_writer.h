// Writing a scheme back to its XML file, in the layout that every scheme file of the
// system shares (systems laid out depth-first from the root, separated by empty lines).
#pragma once

#include <string>
#include <string_view>

#include "scheme/network.h"

namespace lemvara {

// The scheme's file text. Rebuilds the network's system list first (reorderSystems), so
// systems that cannot be reached from the root are not written.
std::string networkText(Network& network);

// Replaces the file at path with the scheme's text, through a temporary file named like
// the path with its extension replaced by ".new" (and replaceFile's ".<pid>.<count>")
// and renamed into place in one step: a failure leaves the old file whole. A leftover
// "<name>.new" of an earlier failed save is removed. False, with the message in error, on failure.
bool writeNetwork(Network& network, std::string_view path, std::string& error);

// The stem of the temporary file used while writing the scheme at path ("a/mood.xml" ->
// "a/mood.new"; the file itself is "a/mood.new.<pid>.<count>").
std::string temporarySchemePath(std::string_view path);

}  // namespace lemvara
