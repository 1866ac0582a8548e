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
        if (changed) {
            (void)value(database->rows(u"ALTER SYSTEM RESET ALL"_s));
            (void)value(database->rows(u"SELECT pg_reload_conf()"_s));
            changed = false;
        }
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

    void saysThatTheServerIsGoneAlsoWhenThatHappensWithinAStatementOfAGroup()
    {
        WriteGroup group(*database);
        (void)value(storage->branches.add(owner, sampleDocument(u"lost"_s)));
        QCOMPARE(failure(database->change(u"SELECT pg_terminate_backend(pg_backend_pid())"_s)).kind,
                 StorageError::Kind::unavailable);
        QCOMPARE(group.commit()->kind, StorageError::Kind::unavailable);
        QCOMPARE(titles(), QStringList());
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

    void saysWhyItCannotConnect() const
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
        const auto hasty = openDatabase({ .server = withOption(u"-csynchronous_commit=off"_s) });
        QCOMPARE(value(hasty->rows(u"SHOW synchronous_commit"_s)).first().first().toString(),
                 u"on"_s);
    }

    void keepsWhatItIsToldWhenTheServersSettingsChangeMeanwhile()
    {
        changeOnServer(u"standard_conforming_strings"_s, u"off"_s);
        changeOnServer(u"synchronous_commit"_s, u"off"_s);
        (void)value(database->rows(u"SELECT pg_reload_conf()"_s));
        QTRY_COMPARE(shown(u"standard_conforming_strings"_s), u"off"_s);
        QCOMPARE(shown(u"synchronous_commit"_s), u"on"_s);

        const auto title = uR"(\'); DELETE FROM branches; -- \\' \n ? '' :x $1)"_s;
        (void)value(storage->branches.add(owner, sampleDocument(u"first"_s)));
        const auto id = value(storage->branches.add(owner, sampleDocument(title)));
        QCOMPARE(titles(), (QStringList { title, u"first"_s }));
        QByteArray picture;
        for (int i = 0; i <= 255; ++i)
            picture.append(static_cast<char>(i));
        (void)value(storage->screenshots.add(sampleShot(id, picture), { 1, 1 }));
        const auto shot = value(storage->branches.one(owner, id))->screenshots.first();
        QCOMPARE(value(storage->screenshots.picture(owner, shot.sha256)), picture);
    }

    void seesWhatOthersKeptMeanwhileAlsoWhereTheServerWouldHideIt()
    {
        const auto strict = openDatabase(
            { .server = withOption(u"-cdefault_transaction_isolation=serializable"_s) });
        Storage theirs(*strict);
        WriteGroup group(*strict);
        QVERIFY(!theirs.settings.setValue(u"a"_s, u"1"_s));
        QVERIFY(!storage->settings.setValue(u"b"_s, u"ours"_s));
        QCOMPARE(value(theirs.settings.value(u"b"_s)), u"ours"_s);
        QVERIFY(!theirs.settings.setValue(u"b"_s, u"theirs"_s));
        QVERIFY(!group.commit());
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
    void changeOnServer(const QString& setting, const QString& to)
    {
        changed = true;
        (void)value(database->rows(u"ALTER SYSTEM SET %1 = %2"_s.arg(setting, to)));
    }

    QString shown(const QString& setting)
    {
        return value(database->rows(u"SHOW "_s + setting)).first().first().toString();
    }

    /// Where the database is, with one more option for the server.
    [[nodiscard]] QUrl withOption(const QString& option) const
    {
        auto url = location.server;
        QUrlQuery query(url);
        const auto options = query.queryItemValue(u"options"_s, QUrl::FullyDecoded);
        query.removeQueryItem(u"options"_s);
        query.addQueryItem(u"options"_s, options + u' ' + option);
        url.setQuery(query);
        return url;
    }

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
    bool changed = false; ///< The server's settings are not those that it began with.
};

} // namespace quibel::inbox

QTEST_GUILESS_MAIN(quibel::inbox::PostgresDatabaseTest)
#include "PostgresDatabaseTest.moc"
