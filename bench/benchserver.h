#pragma once
// The private database server of a benchmark program: started on first use
// (as the tests start theirs, on a Unix socket), stopped when the program's
// application object goes. Benchmarks compare the data files (Files) with
// it (Server).

#include "support/pgserver.h"

#include <QCoreApplication>
#include <memory>

namespace trelvane::bench {

enum Backend { Files = 0, Server = 1 };

inline test::PgTestServer *server()
{
    static std::unique_ptr<test::PgTestServer> instance;
    if (!instance) {
        instance = std::make_unique<test::PgTestServer>();
        qAddPostRoutine([] { instance.reset(); });
    }
    return instance.get();
}

} // namespace trelvane::bench
