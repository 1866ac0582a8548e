#include "inbox/storage/WriteGroup.h"
#include "tests/inbox/storage/PostgresServer.h"
#include "tests/inbox/storage/StorageSamples.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

namespace quibel::inbox {

using namespace testing;
using namespace std::chrono_literals;

class PostgresDatabaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY2(server.start(), qPrintable(server.problem()));
        location = { .server = server.newDatabase() };
        QVERIFY2(!location.server.isEmpty(), qPrintable(server.problem()));
        database = openDatabase(location);
        QVERIFY(database);
        storage = std::make_unique<Storage>(*database);
        owner = value(storage->accounts.all()).first().id;
    }

    void cleanup()
    {
        storage.reset();
        database.reset();
    }

    void failsAtOnceWhileTheServerIsGoneAndGoesOnAfterwards()
    {
        (void)value(storage->branches.add(owner, sampleDocument(u"before"_s)));
        server.stop();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(failure(storage->branches.find({ .accountID = owner })).kind,
                     StorageError::Kind::unavailable);
            QCOMPARE(failure(storage->branches.add(owner, sampleDocument(u"lost"_s))).kind,
                     StorageError::Kind::unavailable);
        }
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(server.start());
        (void)value(storage->branches.add(owner, sampleDocument(u"after"_s)));
        QCOMPARE(titles(), (QStringList { u"after"_s, u"before"_s }));
    }

    void noticesNoRestartWhileItIsIdle()
    {
        (void)value(storage->branches.add(owner, sampleDocument(u"before"_s)));
        server.stop();
        QVERIFY(server.start());
        QCOMPARE(titles(), QStringList { u"before"_s });
        server.stop();
        QVERIFY(server.start());
        WriteGroup group(*database);
        (void)value(storage->branches.add(owner, sampleDocument(u"after"_s)));
        QVERIFY(!group.commit());
        QCOMPARE(titles().size(), 2);
    }

    void keepsNothingOfAGroupWhoseServerWentAway()
    {
        {
            WriteGroup group(*database);
            (void)value(storage->branches.add(owner, sampleDocument(u"first"_s)));
            server.stop();
            QVERIFY(server.start());
            QCOMPARE(failure(storage->branches.add(owner, sampleDocument(u"second"_s))).kind,
                     StorageError::Kind::unavailable);
            // Not into a new transaction, as if the first part had not been.
            QCOMPARE(failure(storage->branches.add(owner, sampleDocument(u"third"_s))).kind,
                     StorageError::Kind::unavailable);
            const auto error = group.commit();
            QVERIFY(error.has_value());
            QCOMPARE(error->kind, StorageError::Kind::unavailable);
        }
        QCOMPARE(titles(), QStringList());
        (void)value(storage->branches.add(owner, sampleDocument(u"after"_s)));
        QCOMPARE(titles(), QStringList { u"after"_s });
    }

    void reportsACommitThatTheServerDidNotSee()
    {
        {
            WriteGroup group(*database);
            (void)value(storage->branches.add(owner, sampleDocument(u"lost"_s)));
            server.stop();
            const auto error = group.commit();
            QVERIFY(error.has_value());
            QCOMPARE(error->kind, StorageError::Kind::unavailable);
        }
        QVERIFY(server.start());
        QCOMPARE(titles(), QStringList());
    }

    void givesUpSoonWhenNobodyAnswers()
    {
        // Takes connections and says nothing.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QUrl url(u"postgresql://someone:secret@127.0.0.1:%1/db?connect_timeout=2"_s.arg(
            silent.serverPort()));
        QElapsedTimer timer;
        timer.start();
        const auto error = failure(Database::open({ .server = url }));
        QCOMPARE(error.kind, StorageError::Kind::unavailable);
        QVERIFY(timer.elapsed() < 10'000);
        QVERIFY2(!error.reason.contains(u"secret"), qPrintable(error.reason));
    }

    void saysWhyItCannotConnect()
    {
        auto url = location.server;
        QUrlQuery query(url);
        query.addQueryItem(u"nonsense"_s, u"1"_s);
        url.setQuery(query);
        QVERIFY(failure(Database::open({ .server = url })).reason.contains(u"nonsense"));
        (void)failure(Database::open({ .server = QUrl(u"postgresql://bad:port:x/y"_s) }));
    }

    void isDurableAlsoWhereTheServerNeedNotBe()
    {
        auto url = location.server;
        QUrlQuery query(url);
        const auto options = query.queryItemValue(u"options"_s, QUrl::FullyDecoded);
        query.removeQueryItem(u"options"_s);
        query.addQueryItem(u"options"_s, options + u" -csynchronous_commit=off"_s);
        url.setQuery(query);
        const auto hasty = openDatabase({ .server = url });
        QCOMPARE(value(hasty->rows(u"SHOW synchronous_commit"_s)).first().first().toString(),
                 u"on"_s);
    }

    void tellsWhatMakesABackup()
    {
        const auto error = database->backupTo(u"/nowhere"_s);
        QVERIFY(error.has_value());
        QVERIFY(error->reason.contains(u"pg_dump"));
    }

    void saysNothingOfItsOwnOnStandardError()
    {
        // Qt's driver warns about statements that it cannot free; there are none.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        WriteGroup group(*database);
        (void)value(storage->keys.add(owner, u"k"_s, "h"));
        (void)failure(storage->keys.add(owner, u"k"_s, "h"));
        QVERIFY(!group.commit());
    }

private:
    QStringList titles()
    {
        QStringList list;
        const auto branches = value(storage->branches.find({ .accountID = owner }));
        for (const auto& branch : branches)
            list.append(branch.document.title);
        return list;
    }

    PostgresServer server;
    DatabaseLocation location;
    std::unique_ptr<Database> database;
    std::unique_ptr<Storage> storage;
    QString owner;
};

} // namespace quibel::inbox

QTEST_GUILESS_MAIN(quibel::inbox::PostgresDatabaseTest)
#include "PostgresDatabaseTest.moc"
