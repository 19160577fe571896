#pragma once
// The one owner of an open descriptor: it closes it when it goes, unless the
// descriptor was handed on. Every descriptor the file layers open is held by
// one of these, so no path out of a function (an error, a throw) leaves one
// open.

#include <utility>

#include "platform/host_file_system.h"

namespace conftrade::platform {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `descriptor`, which `host` opened; a negative one is none.
  Descriptor(HostFileSystem& host, int descriptor) : host_(&host), descriptor_(descriptor) {}
  // The descriptor an open gave, or none when the open failed.
  Descriptor(HostFileSystem& host, const SysResult& opened)
      : host_(&host), descriptor_(opened.ok() ? static_cast<int>(opened.value) : -1) {}
  Descriptor(Descriptor&& other) noexcept : host_(other.host_), descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      host_ = other.host_;
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return descriptor_; }
  [[nodiscard]] bool valid() const { return descriptor_ >= 0; }

  // Closes it now and says what the close reported (a write that did not
  // reach the disk can show only there); afterwards it holds none.
  SysResult close() {
    if (descriptor_ < 0) {
      return {};
    }
    return host_->close(std::exchange(descriptor_, -1));
  }
  // Hands the descriptor on: the caller closes it from now on.
  [[nodiscard]] int release() { return std::exchange(descriptor_, -1); }
  // Closes it, if any, where nothing could be done with what the close says.
  void reset() noexcept {
    if (descriptor_ >= 0) {
      (void)host_->close(std::exchange(descriptor_, -1));
    }
  }

 private:
  HostFileSystem* host_ = nullptr;
  int descriptor_ = -1;
};

}  // namespace conftrade::platform
