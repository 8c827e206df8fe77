/* What a folder holds, for the folder walk and the wildcards: names only,
   each marked as a folder or not. */
#ifndef TRAILMARK_TOOLS_INSPECT_FOLDER_LIST_H
#define TRAILMARK_TOOLS_INSPECT_FOLDER_LIST_H

#include <string>
#include <vector>

struct FolderEntry {
    std::string name;
    /* A folder to descend into. A link to a folder is none, so that no
       walk goes round in a loop; a link to a file is read as the file. */
    bool folder;
};

/* The entries of the folder at path, without "." and "..", sorted as
   sorted_names() sorts; false when it cannot be read. */
bool list_folder(const std::string &path, std::vector<FolderEntry> &out);

/* The order every list of names is given in: without regard to case (on
   Windows in every script, as the system compares names; elsewhere A to
   Z), then byte by byte. */
bool name_before(const std::string &a, const std::string &b);

/* Whether path names a folder (a link to one counts). */
bool is_folder(const std::string &path);

#endif
