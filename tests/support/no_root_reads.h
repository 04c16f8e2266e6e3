// Tests run as root, who reads any file whatever its mode. While one of these
// lives, the calling thread loses the capabilities that let it do so, so a
// mode 000 file is as unreadable to it as to an ordinary user.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class NoRootReads {
 public:
  NoRootReads() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~NoRootReads() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }
  NoRootReads(const NoRootReads&) = delete;
  NoRootReads& operator=(const NoRootReads&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};
