// The lock of an output prefix, so that two runs never write the same
// result files at once: "<prefix>.lock" holds "<pid> <host>" of the run
// that owns the prefix (for people to read), and that run holds a write
// lock (fcntl) on it for as long as it lives. On this host the kernel's
// lock alone decides: a lock file that no process holds is stale, whatever
// process id it names (a dead run holds nothing, a recycled number fakes
// nothing), and is taken over with a note; a held one makes the next run
// refuse to start, unless it is told to take the prefix over (--force). A
// lock file of another host counts as held, since a shared file system may
// not show that host's locks; where the file system has no locks, a lock
// file naming a live process counts as held. The lock file is removed when
// the program ends, by exit or by a signal that ends it at once; one left
// by a killed run is found stale by the next.
#ifndef TARVO_RUN_LOCK_H
#define TARVO_RUN_LOCK_H

// Takes the lock of the prefix or fails with a message. Reads nothing but
// the lock file. Registers its release at exit.
void run_lock_take(const char *prefix, int force);

#endif
