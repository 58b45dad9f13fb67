/* The benchmarks' read of a whole file out of an archive, as the
 * installer's copies read one: chunk bytes a call until a short read. */
#ifndef BENCH_ARCHIVE_READ_H
#define BENCH_ARCHIVE_READ_H

#include <benchmark/benchmark.h>

#include <stdint.h>

#include <vector>

#include "archive/KFile.h"

namespace mix {

/* Each iteration opens name in archive and reads it whole; a file that
 * does not open or does not give size bytes stops the benchmark. */
inline void readArchiveFile(benchmark::State &state, HKARCHIVE archive, const char *name, size_t size,
                            uint32_t chunk)
{
    std::vector<char> buf(chunk);
    for (auto _ : state) {
        HKFILE f;
        if (!KFileOpenEx(archive, name, 0, &f)) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t got;
        size_t total = 0;
        do {
            KFileRead(f, buf.data(), chunk, &got);
            total += got;
        } while (got == chunk);
        KFileClose(f);
        if (total != size) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace mix

#endif
