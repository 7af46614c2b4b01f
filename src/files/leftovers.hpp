#pragma once

#include <filesystem>
#include <string>

namespace files {

// The names of the program's working entries, each claimed by an owner_lock
// for as long as it is in use, and the removal of those that a copy of the
// program left behind when it was killed (a crash, a power cut).

// ".corvelle-" and eight random lower-case hex digits: a job's working folder.
std::string new_working_folder_name();

// "corvelle-", sixteen random lower-case hex digits and ".part": a file
// being written under a temporary name. Short, whatever it stands in for.
std::string new_temporary_file_name();

// Removes from `folder` every working folder and temporary file (a folder or
// a plain file whose name is of exactly the pattern above) that no running
// copy of the program claims. Nothing else is touched, no symbolic link is
// followed, and errors are ignored: a job that calls this never fails by it.
void remove_leftovers(const std::filesystem::path& folder);

}  // namespace files
