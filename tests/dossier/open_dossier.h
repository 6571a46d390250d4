#pragma once
// A dossier window shown at its smallest size, once it is on the screen
// (null when it never got there).

#include "dossier/dossier_window.h"

#include <QtTest>
#include <memory>

namespace trelvane::test {

inline std::unique_ptr<DossierWindow> openDossier()
{
    auto window = std::make_unique<DossierWindow>();
    window->resize(window->minimumSize());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {};
    return window;
}

} // namespace trelvane::test
