/*
 * Clears a path and claims it with a new empty file, in two stages. Whatever opens at the path is
 * first checked for being reached through a link, which ends the call, and is otherwise deleted.
 * Then CREATE_NEW decides, since it fails if the name is still taken.
 */
#include "programs/kit/report/fresh_file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "programs/inspect/same_file.h"
#include "programs/inspect/wide.h"

bool fresh_file(const std::string &path, std::string *why) {
    Wide wide(path.c_str());
    // Asks for no access rights, which is enough to inspect the target; backup semantics let a
    // folder open too.
    HANDLE held = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
        char target[MAX_PATH * 3];
        bool linked = reached_through_link(held, path.c_str(), target, sizeof target);
        CloseHandle(held);
        if (linked) {
            *why = path + " is a link to " + target +
                   ": trailmark-host saves into its folder only files it makes anew, so it leaves the link alone; "
                   "remove it or give another --dir";
            return false;
        }
        // The result is not checked: if the file stays, the create below fails and reports it.
        DeleteFileW(wide.c_str());
    }
    /* A new file, or nothing: also where a link leads nowhere, whose target
       a plain create would make. */
    HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        // Read first, because building the message could change the thread's last error.
        DWORD error = GetLastError();
        *why = "cannot make " + path + " anew (error " + std::to_string(error) + ")" +
               (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                    ? ": something that cannot be removed, or a link that leads nowhere, is in the way"
                    : "");
        return false;
    }
    CloseHandle(made);
    return true;
}
