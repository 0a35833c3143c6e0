#pragma once

// Counts every heap allocation of the program that includes it (malloc and friends are
// wrapped), so a benchmark reads the bytes held now and at the peak, whatever the code under
// test keeps or frees on the way. Include it in exactly one file of a benchmark program.

#include <QtGlobal>

#include <atomic>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<qint64> g_current { 0 };
std::atomic<qint64> g_peak { 0 };

void counted(void *p)
{
    if (!p)
        return;
    const qint64 now = g_current += qint64(malloc_usable_size(p));
    qint64 peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
}

void uncounted(void *p)
{
    if (p)
        g_current -= qint64(malloc_usable_size(p));
}

} // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    counted(p);
    return p;
}
void *calloc(size_t n, size_t size)
{
    void *p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    uncounted(old);
    void *p = __libc_realloc(old, n);
    counted(p ? p : (n ? old : nullptr));
    return p;
}
void free(void *p)
{
    uncounted(p);
    __libc_free(p);
}
void *memalign(size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    counted(p);
    return p;
}
void *aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n)
{
    *out = memalign(alignment, n);
    return *out ? 0 : 12; // ENOMEM
}
}
