#pragma once

// A POSIX file descriptor closed however the scope is left.
//
//     FileDescriptor in(::open(path, O_RDONLY | O_CLOEXEC));
//     if (!in.isOpen())
//         return errno;
//     ::read(in.get(), buffer, size);

#include <unistd.h>

namespace lk {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace lk
