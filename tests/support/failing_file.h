#pragma once

#include <memory>

#include "platform/dos_file.h"

namespace zk {

// A real host file of which one call fails with a given DOS error, the way
// a network disk or a full lock table would fail it; every other call goes
// through. A close that fails still closes.
class FailingFile : public DosFile {
  public:
    enum Call { Lock, Read, Close, SecondSize };
    FailingFile(Call call, int error) : call_(call), error_(error) {}

    int lock(LockKind kind) override { return call_ == Lock ? error_ : DosFile::lock(kind); }
    int readAt(uint64_t offset, std::span<uint8_t> buffer, size_t& got) override {
        got = 0;
        return call_ == Read ? error_ : DosFile::readAt(offset, buffer, got);
    }
    int size(uint64_t& out) const override {
        if (call_ == SecondSize && ++sizeCalls_ == 2) {
            out = 0;
            return error_;
        }
        return DosFile::size(out);
    }
    int close() override {
        const bool wasOpen = isOpen();
        const int err = DosFile::close();
        return call_ == Close && wasOpen && err == 0 ? error_ : err;
    }

  private:
    Call call_;
    int error_;
    mutable int sizeCalls_ = 0;
};

// For a makeFile member: every file opened fails the same way.
inline auto failingFiles(FailingFile::Call call, int error) {
    return [call, error] { return std::unique_ptr<DosFile>(new FailingFile(call, error)); };
}

} // namespace zk
