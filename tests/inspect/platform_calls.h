/* Every platform call the tool makes, in this process: the kernel32
   stand-in's calls (through its observer) and the C library's file calls
   the tool makes itself: renames, links, stats, permission, owner and time changes, file
   system queries. A test
   program sees the latter only when linked with
   tm_observe_platform_calls (tests/inspect/CMakeLists.txt), which routes
   them here with the linker's --wrap. Lease requests can be made to fail. */
#ifndef TRAILMARK_TESTS_TOOLS_PLATFORM_CALLS_H
#define TRAILMARK_TESTS_TOOLS_PLATFORM_CALLS_H

#include <functional>

/* Runs `act` at the start of every such call (null: none); never again
   while `act` itself runs, so what it does on the file system is no call
   of the tool's. */
void on_platform_call(std::function<void()> act);

/* Makes every request for a file lease (fcntl F_SETLEASE with F_RDLCK or
   F_WRLCK) fail with errno `err`, as a file system without leases (EINVAL)
   or a file of another owner (EACCES) would; 0: none fails. */
void fail_lease_requests(int err);

/* Makes fstatfs report file systems of the given type (f_type, such as
   0x65735546 for FUSE); 0: the real one. */
void fake_file_system(unsigned long type);

/* Makes fchown and futimens fail with errno `err`; 0: none fails. */
void fail_owner_and_time_changes(int err);

#endif
