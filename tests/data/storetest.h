#pragma once
// Shared pieces of the store's tests: records written through the managers,
// counts read straight from the files with a connection of the test's own,
// and child processes (the test binary started again in a child mode) that
// hold locks, insert or get killed in the middle of a cascade.

#include "data/datacontext.h"
#include "support/childprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace trelvane::test {

// The tables with a file of their own: every table before the aliases.
inline constexpr int FileTableCount = int(TableId::AliasRelationships);

// Whether this run keeps the tables on a database server (the environment
// variable TRELVANE_TEST_SERVER is set): the same tests then run against a
// private PostgreSQL server started once for the test program.
bool onServer();
// Called before every test: on the server run, gives the test a fresh, empty
// database (the connection string also reaches child processes through the
// environment); on the file run does nothing.
void beginCase();
// The current test's connection string; empty on the file run.
QString serverDatabase();
// The current test's database as its superuser (server run only).
QString serverSuperuserDatabase();
// Runs SQL as the database's superuser on the current test's database (server run only).
bool serverExecAsSuperuser(const QString &sql);
// Stops / starts the private server (server run only).
void stopServer();
bool startServer();

// Skips a test that is about the data files alone on the server run.
#define TRELVANE_FILES_ONLY(reason)                                                                                    \
    do {                                                                                                               \
        if (trelvane::test::onServer())                                                                                \
            QSKIP("about the data files only: " reason);                                                              \
    } while (false)

// Records added through the managers; each returns the new identifier (0 on failure).
qint32 addPerson(DataContext &context, const QString &title);
qint32 addPicture(DataContext &context, qint32 person, const QByteArray &thumbnail = {});
qint32 addAnnotation(DataContext &context, qint32 picture, const QString &title);
qint32 addPin(DataContext &context, qint32 person, qint32 picture);
bool addEvent(DataContext &context, qint32 person, const QString &kind);
qint32 addInformation(DataContext &context, qint32 person, const QString &text);
qint32 addRelationship(DataContext &context, qint32 person, qint32 related);

// Runs a query returning one number on a file through a separate read-only
// connection (not the store); -1 when the query fails. On the server run the
// query goes to the test's database (table and field names of the layouts
// quoted as the server keeps them) and `file` is not used.
qint64 rawNumber(const QString &file, const QString &sql);
// Executes statements on a file through a separate connection; false on failure.
bool rawExec(const QString &file, const QString &sql);

// The child modes; called from main() with the arguments after "--child".
int runChild(const QStringList &arguments);

} // namespace trelvane::test

// main() of a store test: runs the tests, or a child mode when started with "--child".
#define TRELVANE_STORE_TEST_MAIN(TestClass)                                                                            \
    int main(int argc, char **argv)                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (argc > 1 && qstrcmp(argv[1], "--child") == 0)                                                              \
            return trelvane::test::runChild(app.arguments().mid(2));                                                   \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
