// Names of events and mutexes shared by this user's processes: each process that has a name
// open holds a shared lock on a file named after it in a private runtime folder, so another
// process can tell whether the name exists. Only the name is shared: waits and signals stay
// within the process.
#pragma once
#include <string>

namespace platform {

struct SharedNameClaim {
  int fd = -1;             // held while this process has the name open; -1: none
  bool elsewhere = false;  // another process has the name open
  bool otherKind = false;  // ... as an object of another kind
};

// kind: one letter per object kind. create false: the name is claimed only when another
// process has it open. Without a safe runtime folder nothing is shared (fd -1, said once).
SharedNameClaim ClaimSharedName(const std::string& name, char kind, bool create);
// Gives the name up; the last process to hold it removes its file.
void ReleaseSharedName(int fd, const std::string& name);

}  // namespace platform
