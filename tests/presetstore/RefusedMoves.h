#pragma once

// Calls run where the kernel answers as a file system without the
// non-replacing rename does (NFS, SMB, some FUSE mounts): a forked child
// installs a seccomp filter that fails every renameat2 asking not to replace
// with a chosen errno, and optionally every hard link with EPERM (a file
// system without hard links), then runs the call on the real folders.

#include "tests/presetstore/PresetFiles.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace presetfiles {

#if defined(__x86_64__)
inline constexpr unsigned ownArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned ownArch = AUDIT_ARCH_AARCH64;
#else
#error "The refused-move tests know the seccomp architecture of x86-64 and AArch64 only."
#endif

struct Refusal
{
    int noReplace;       // the errno of a renameat2 with RENAME_NOREPLACE
    bool links = false;  // whether link and linkat fail with EPERM too
};

// Installs the filter in the calling process; false when the kernel refused.
inline bool refuseMoves(const Refusal& refusal)
{
    const auto fail = [](int error) {
        return sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff));
    };
    const sock_filter loadNumber = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ownArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        loadNumber,
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The flags, the call's fifth argument (its low 32 bits).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        fail(refusal.noReplace),
        loadNumber,
    };
    if (refusal.links) {
        std::vector<unsigned> linkCalls = {__NR_linkat};
#if defined(__NR_link)
        linkCalls.push_back(__NR_link);
#endif
        for (const unsigned call : linkCalls) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
            program.push_back(fail(EPERM));
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        return false;
    // The filter answers before any name is looked up. Asked of the kernel
    // itself: the C library's renameat2 reports a kernel's ENOSYS as EINVAL.
    return ::syscall(SYS_renameat2, AT_FDCWD, "/nonexistent-a", AT_FDCWD, "/nonexistent-b", RENAME_NOREPLACE) != 0
           && errno == refusal.noReplace;
}

// Whether this kernel takes the filter (a sandbox may forbid filters), tried
// in a child.
inline bool moveFiltersWork()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(refuseMoves({EINVAL}) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// errorOf in a forked child whose kernel refuses as `refusal` says. What the
// call does to files stays; its changes to memory are lost.
template <typename Call>
std::string errorWhereRefused(const Refusal& refusal, Call call)
{
    return errorInChild([&] { return refuseMoves(refusal); }, "<the seccomp filter was refused>", call);
}

}  // namespace presetfiles
