// Refresh_Dossier for a person with 10,000 relationships on each side: both
// lists are read whole, only a page's thumbnails are decoded. Target: under
// 200 ms per refresh.

#include "data/datacontext.h"
#include "dossier/dossier_window.h"
#include "dossier/relation_list.h"
#include "dossier/relationship_panel.h"
#include "base/globals.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

using namespace trelvane;

namespace {

// Relationships on each side of the centre: 10,000 where the centre is the person and 10,000 where
// it is the related one.
constexpr int PerSide = 10000;
// The first person inserted; writeDataSet checks that it gets this number.
constexpr qint32 Centre = 1;

// One 570 x 320 single-colour JPEG at quality 95, used both as picture and as thumbnail.
QByteArray thumbnail()
{
    QImage image(570, 320, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// Writes the data set into the working directory (one transaction).
bool writeDataSet()
{
    // Opens the store in the working directory, which main has set to a temporary folder.
    DataContext ctx;
    FileManager &persons = ctx.persons();
    FileManager &rels = ctx.relationships();
    FileManager &pictures = ctx.pictures();
    if (!persons.ensureOpened() || !rels.ensureOpened() || !pictures.ensureOpened())
        return false;
    // All inserts run in one transaction, ended by the COMMIT at the end; without it, sqlite would
    // commit each insert on its own.
    sqlite3_exec(ctx.connection(), "BEGIN", nullptr, nullptr, nullptr);
    // The centre and every related person: the store adds no record for a person it does not hold.
    for (qint32 id = Centre; id <= PerSide + 1; ++id) {
        if (persons.primeForInsert() != StoreStatus::Ok)
            return false;
        persons.buffer().setText(Per::TITLE, id == Centre ? QStringLiteral("Centre")
                                                          : QStringLiteral("Related person %1").arg(id));
        // Persons must get the numbers 1 to 10,001 in order, because the relationships below refer
        // to them by number.
        if (persons.insert() != StoreStatus::Ok || persons.buffer().number(Per::ID_PERSON) != id)
            return false;
    }
    for (int i = 0; i < PerSide; ++i) {
        // Each i gives two records. With right, Centre is the person and 2 + i the related one;
        // otherwise the other way round. For example, i = 0 links person 2 both ways.
        for (bool right : {true, false}) {
            if (rels.primeForInsert() != StoreStatus::Ok)
                return false;
            Record &r = rels.buffer();
            const qint32 other = 2 + i;
            r.setNumber(Rel::ID_PERSON, right ? Centre : other);
            r.setNumber(Rel::ID_RELATED, right ? other : Centre);
            r.setText(Rel::KIND, QStringLiteral("kind"));
            r.setText(Rel::PARENT, QStringLiteral("parent"));
            r.setText(Rel::CHILD, QStringLiteral("child"));
            r.setText(Rel::TITLE, QStringLiteral("Related person %1").arg(other));
            r.setText(Rel::TITLE_PARENT, QStringLiteral("Related person %1").arg(other));
            if (rels.insert() != StoreStatus::Ok)
                return false;
        }
    }
    const QByteArray thumb = thumbnail();
    // Only persons 2 to 11 get a picture, so most entries have no thumbnail to decode.
    for (int i = 0; i < 10; ++i) {
        if (pictures.primeForInsert() != StoreStatus::Ok)
            return false;
        pictures.buffer().setNumber(Pic::ID_PERSON, 2 + i);
        pictures.buffer().setBlob(Pic::BLOB, thumb);
        pictures.buffer().setBlob(Pic::BLOB_TN, thumb);
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    return sqlite3_exec(ctx.connection(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_RefreshDossier(benchmark::State &state)
{
    DossierWindow window;
    window.resize(window.minimumSize());
    window.show();
    // Lets the shown window finish its layout before the timed loop.
    QCoreApplication::processEvents();
    // Makes person 1 the program-wide current person, with its title.
    Glo::setCurrentPerson(Centre, QStringLiteral("Centre"));
    for (auto _ : state) {
        window.refreshDossier();
        // Keeps the refreshed count in use so the loop is not optimised away.
        benchmark::DoNotOptimize(window.rightPanel()->count());
    }
    // Checked once after the loop: both panels must hold all 10,000 entries of their side.
    if (window.rightPanel()->count() != PerSide || window.leftPanel()->count() != PerSide)
        state.SkipWithError("the lists do not hold every relationship");
    state.counters["entries"] = double(window.rightPanel()->count() + window.leftPanel()->count());
}
BENCHMARK(BM_RefreshDossier)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Times only the two list reads, without the window.
void BM_ReadRelationLists(benchmark::State &state)
{
    DataContext ctx;
    for (auto _ : state) {
        auto right = RelationList::readRight(ctx, Centre);
        auto left = RelationList::readLeft(ctx, Centre);
        benchmark::DoNotOptimize(right.size() + left.size());
    }
}
BENCHMARK(BM_ReadRelationLists)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The data set and every DataContext() here use this temporary folder as the working
    // directory.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    if (!writeDataSet()) {
        fprintf(stderr, "could not write the data set\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leaves the folder before the QTemporaryDir removes it.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
