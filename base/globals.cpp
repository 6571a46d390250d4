/*
 * Holds the program-wide values behind accessor functions. Numbers and flags live in std::atomic
 * variables that are read and written without a lock, while the two texts share one mutex, so a
 * text is always copied whole.
 */
#include "base/globals.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace trelvane::Glo {

namespace {
std::atomic<qint32> g_currentPersonId{0};
std::atomic<qint32> g_currentPictureId{0};
std::atomic<int> g_tabletMode{0};
std::atomic<bool> g_fuzzyState{false};
std::atomic<bool> g_searchFuzzyState{false};
QMutex g_textLock;
QString g_title;        // guarded by g_textLock
QString g_keyboardPath; // guarded by g_textLock
} // namespace

qint32 currentPersonId() { return g_currentPersonId.load(); }

QString title()
{
    QMutexLocker lock(&g_textLock);
    return g_title;
}

void setCurrentPerson(qint32 id, const QString &text)
{
    QMutexLocker lock(&g_textLock);
    // Cut to TitleLength, so a 200-character text keeps its first 116 characters. The id is stored
    // while the lock is still held.
    g_title = text.left(TitleLength);
    g_currentPersonId.store(id);
}

qint32 currentPictureId() { return g_currentPictureId.load(); }
void setCurrentPictureId(qint32 id) { g_currentPictureId.store(id); }

int tabletMode() { return g_tabletMode.load(); }
void setTabletMode(int mode) { g_tabletMode.store(mode); }

QString keyboardPath()
{
    QMutexLocker lock(&g_textLock);
    return g_keyboardPath;
}

void setKeyboardPath(const QString &path)
{
    QMutexLocker lock(&g_textLock);
    // Cut to at most 255 characters.
    g_keyboardPath = path.left(255);
}

bool fuzzyState() { return g_fuzzyState.load(); }
void setFuzzyState(bool on) { g_fuzzyState.store(on); }
bool searchFuzzyState() { return g_searchFuzzyState.load(); }
void setSearchFuzzyState(bool on) { g_searchFuzzyState.store(on); }

void reset()
{
    // Taken so the texts are cleared while no accessor copies them; the atomics are plain stores.
    QMutexLocker lock(&g_textLock);
    g_currentPersonId = 0;
    g_currentPictureId = 0;
    g_tabletMode = 0;
    g_fuzzyState = false;
    g_searchFuzzyState = false;
    g_title.clear();
    g_keyboardPath.clear();
}

} // namespace trelvane::Glo
