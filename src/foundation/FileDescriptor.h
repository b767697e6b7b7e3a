#pragma once

// A POSIX file descriptor closed however the scope is left.
//
//     FileDescriptor in(::open(path, O_RDONLY | O_CLOEXEC));
//     if (!in.isOpen())
//         return errno;
//     ::read(in.get(), buffer, size);

#include <cerrno>
#include <vector>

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

// Copies the rest of `in` to `out`: copy_file_range where the kernel can,
// read and write where it cannot (another file system on older kernels).
// 0, or the errno of the failure.
inline int copyBytes(int in, int out)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return errno;
            kernelCopy = false;
        }
        static constexpr size_t BufferSize = 1 << 20;
        std::vector<char> buffer(BufferSize);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0)
                return 0;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                done += w;
            }
        }
    }
}

} // namespace lk
