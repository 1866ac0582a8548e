#include "platform/qt/QtHttpSession.h"
#include "tests/service/ScriptedService.h"
#include "tests/service/TestCertificates.h"
#include "tests/service/TunnelProxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTemporaryFile>
#include <QTest>
#include <QTestEventLoop>
#include <QThread>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quibel;
using namespace quibel::testing;

using Code = TransportErrorCode;

namespace {

constexpr qint64 limit = qint64 { 16 } * 1024 * 1024;
constexpr auto patience = 30s;
const QByteArray key = "secret-key";

HttpRequest makeRequest(const QByteArray& method, const QUrl& url)
{
    return { .method = method,
             .url = url,
             .headers = { { "Authorization", "Bearer " + key } },
             .body = {} };
}

HttpRequest get(const QUrl& url)
{
    return makeRequest("GET", url);
}

HttpRequest post(const QUrl& url, const HttpBody& body = "{}"_ba)
{
    HttpRequest request = makeRequest("POST", url);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    return request;
}

/// Sends one request and waits for its end.
HttpOutcome outcomeOf(const HttpRequest& request, std::chrono::milliseconds idleTimeout = patience)
{
    QtHttpSession session(idleTimeout);
    HttpOutcome result;
    QTestEventLoop loop;
    session.send(request, [&](const HttpOutcome& outcome) {
        result = outcome;
        loop.exitLoop();
    });
    loop.enterLoopMSecs(static_cast<int>((2 * patience) / 1ms));
    if (loop.timeout())
        result.error = TransportError { Code::unknown, u"no completion"_s };
    return result;
}

std::optional<Code> errorOf(const HttpOutcome& outcome)
{
    return outcome.error ? std::optional(outcome.error->code) : std::nullopt;
}

bool tellsTheKey(const HttpOutcome& outcome)
{
    return outcome.error && outcome.error->localizedDescription.contains(QString::fromUtf8(key));
}

quint16 unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

/// What this process writes to standard error while this lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        (void)file.open();
        dup2(file.handle(), STDERR_FILENO);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture()
    {
        dup2(original, STDERR_FILENO);
        close(original);
    }

    [[nodiscard]] QByteArray text()
    {
        file.seek(0);
        return file.readAll();
    }

private:
    int original = dup(STDERR_FILENO);
    QTemporaryFile file;
};

/// Sets a variable of this process's environment while this lives.
class EnvironmentVariable
{
public:
    EnvironmentVariable(const char* variableName, const QByteArray& value)
        : name(variableName)
    {
        qputenv(name, value);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
    ~EnvironmentVariable() { qunsetenv(name); }

private:
    const char* name;
};

/// How many threads of the toolkit's network access this process has.
int networkThreadCount()
{
    int count = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + u"/comm"_s));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccess"))
            ++count;
    }
    return count;
}

} // namespace

class QtHttpSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void deliversACompleteAnswer_data();
    void deliversACompleteAnswer();
    void reportsAnAnswerThatBreaksOff_data();
    void reportsAnAnswerThatBreaksOff();
    void reportsChunksThatBreakOff_data();
    void reportsChunksThatBreakOff();
    void sendsWhatItIsGiven();
    void sendsABigBodyWhole();

    void sendsARequestOnceWhenTheConnectionEnds_data();
    void sendsARequestOnceWhenTheConnectionEnds();
    void keepsNoConnectionAndNoThread();
    void keepsNeitherCookiesNorAnswers();
    void ignoresUserInformationInTheAddress();

    void refusesWhatItMustNotSend_data();
    void refusesWhatItMustNotSend();
    void sendsCleartextToThisMachine_data();
    void sendsCleartextToThisMachine();

    void followsARedirectWithinTheOrigin_data();
    void followsARedirectWithinTheOrigin();
    void keepsTheKeyFromAnotherOrigin_data();
    void keepsTheKeyFromAnotherOrigin();
    void takesARedirectToNowhereAsTheAnswer_data();
    void takesARedirectToNowhereAsTheAnswer();
    void endsARedirectLoop();

    void trustsOnlyAGoodCertificate_data();
    void trustsOnlyAGoodCertificate();

    void endsWithoutProgress_data();
    void endsWithoutProgress();
    void waitsWhileAnAnswerMakesProgress();
    void waitsWhileAnUploadMakesProgress();

    void takesTheProxyToOtherMachinesOnly();
    void takesTheProxyOfTheEnvironment_data();
    void takesTheProxyOfTheEnvironment();
    void tellsTheProxyWhoTheUserIs();

    void namesWhatKeepsItFromTheHost_data();
    void namesWhatKeepsItFromTheHost();

    void readsABodyUpToTheLimit_data();
    void readsABodyUpToTheLimit();

    void completesInALaterTurnOnTheSameThread_data();
    void completesInALaterTurnOnTheSameThread();
    void completesNothingOnceItIsGone();
    void mayEndInACompletion();
    void carriesSeveralRequestsAtATime();

private:
    TestCertificates certificates;
};

void QtHttpSessionTest::initTestCase()
{
    for (const char* proxy : { "http_proxy",
                               "https_proxy",
                               "all_proxy",
                               "HTTP_PROXY",
                               "HTTPS_PROXY",
                               "ALL_PROXY",
                               "no_proxy",
                               "NO_PROXY" })
        qunsetenv(proxy);
    qputenv("RES_OPTIONS", "timeout:1 attempts:1");

    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates({ certificates.authority() });
    QSslConfiguration::setDefaultConfiguration(trusting);
}

void QtHttpSessionTest::deliversACompleteAnswer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const auto row = [](const char* name, int status, const QByteArray& body) {
        QTest::newRow(name) << Answer::reply(status, body) << status << body;
    };
    row("object", 200, R"({"branch_id":"b1"})");
    row("array", 200, R"([{"id":"p","name":"P"}])");
    row("empty body", 201, {});
    row("not JSON", 200, "<html>\0\xff\r\n"_ba);
    row("deeply nested", 200, QByteArray(100'000, '['));
    row("forbidden", 403, "{}");
    row("not found", 404, {});
    row("rejected, with a body", 401, R"({"error":"no"})");
    row("rejected, without a body", 401, {});
    row("not understood", 400, "{}");
    row("asked for by no proxy", 407, "{}");
    row("conflict", 409, "{}");
    row("too many requests", 429, "{}");
    row("broken", 500, "oops");
    row("broken behind a gateway", 502, "oops");
    row("overloaded", 503, {});
    row("beyond the known", 599, "?");

    for (const char* scheme : { R"(Basic realm="x")",
                                R"(Digest realm="x", nonce="y")",
                                "Bearer",
                                "Negotiate",
                                "NTLM",
                                R"(Bearer, Basic realm="x")" })
        QTest::newRow(scheme) << Answer::reply(401, "{}", { { "WWW-Authenticate", scheme } }) << 401
                              << "{}"_ba;

    QTest::newRow("no content") << Answer::raw("HTTP/1.1 204 Done\r\n\r\n") << 204 << ""_ba;
    QTest::newRow("body that ends with the connection")
        << Answer::raw("HTTP/1.1 200 Fine\r\n\r\nabc") << 200 << "abc"_ba;
    QTest::newRow("chunks, for a length")
        << Answer::raw("HTTP/1.1 200 Fine\r\nContent-Length: 9\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n")
        << 200 << "[]"_ba;
    QTest::newRow("chunks of one byte")
        << Answer::chunked(200, R"({"id":"b"})") << 200 << R"({"id":"b"})"_ba;
    QTest::newRow("no content, for a length") << Answer::raw("HTTP/1.1 204 Done\r\n"
                                                             "Content-Length: 5\r\n\r\n")
                                              << 204 << ""_ba;
}

void QtHttpSessionTest::deliversACompleteAnswer()
{
    QFETCH(Answer, answer);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    for (ScriptedService* service : { &plain, &encrypted }) {
        service->answer("/", answer);
        for (const auto& request : { get(service->url(u"/"_s)), post(service->url(u"/"_s)) }) {
            const HttpOutcome outcome = outcomeOf(request);
            QCOMPARE(errorOf(outcome), std::nullopt);
            QCOMPARE(outcome.status, status);
            QVERIFY(outcome.body == body);
        }
        QCOMPARE(service->requests().size(), 2U);
    }
}

void QtHttpSessionTest::reportsAnAnswerThatBreaksOff_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<std::optional<int>>("status");
    using Status = std::optional<int>;
    const Answer whole = Answer::reply(200, "abcdef");
    QTest::newRow("before the first byte") << Answer::raw({}) << Status();
    QTest::newRow("in the header") << whole.cutInHeader() << Status();
    QTest::newRow("before the body") << whole.cutInBody(0) << Status(200);
    QTest::newRow("in the body") << whole.cutInBody(3) << Status(200);
    QTest::newRow("in a big body")
        << Answer::blanks(200, 1'000'000).cutInBody(999'999) << Status(200);
    QTest::newRow("in the body of an error")
        << Answer::reply(500, "abc").cutInBody(1) << Status(500);
    QTest::newRow("something else than HTTP") << Answer::raw("SSH-2.0\r\n\r\n") << Status();
}

void QtHttpSessionTest::reportsAnAnswerThatBreaksOff()
{
    QFETCH(Answer, answer);
    QFETCH(std::optional<int>, status);
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    for (ScriptedService* service : { &plain, &encrypted }) {
        service->answer("/", answer);
        for (const auto& request : { get(service->url(u"/"_s)), post(service->url(u"/"_s)) }) {
            const HttpOutcome outcome = outcomeOf(request);
            QCOMPARE(errorOf(outcome), Code::networkConnectionLost);
            QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.body, std::nullopt);
            QCOMPARE(outcome.error->localizedDescription, u"Connection closed"_s);
        }
    }
}

void QtHttpSessionTest::reportsChunksThatBreakOff_data()
{
    QTest::addColumn<QByteArray>("chunks");
    QTest::newRow("before the first chunk") << ""_ba;
    QTest::newRow("in a chunk") << "5\r\nab"_ba;
    QTest::newRow("between chunks") << "2\r\nab\r\n"_ba;
    QTest::newRow("in the last chunk") << "2\r\nab\r\n0\r\n"_ba;
}

void QtHttpSessionTest::reportsChunksThatBreakOff()
{
    QFETCH(QByteArray, chunks);
    ScriptedService service(certificates.good());
    service.answer("/", Answer::raw(Answer::chunked(200, {}).head + chunks));
    for (const auto& request : { get(service.url(u"/"_s)), post(service.url(u"/"_s)) }) {
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome), Code::networkConnectionLost);
        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.body, std::nullopt);
    }
}

void QtHttpSessionTest::sendsWhatItIsGiven()
{
    ScriptedService service;
    HttpRequest request = post(service.url(u"/api/a b"_s), "{\"a\":\"\xc3\xa9\"}\0\r\n"_ba);
    request.headers.emplace_back("X-Name", " gr\xc3\xbc\xc3\x9f ");
    (void)outcomeOf(request);
    (void)outcomeOf(get(service.url(u"/list"_s)));
    QCOMPARE(service.requests().size(), 2U);

    static const QList<QByteArray> ofTheLibrary { "Host",       "Content-Length",
                                                  "Connection", "Accept-Encoding",
                                                  "User-Agent", "Accept-Language" };
    const auto given = [](Headers headers) {
        std::erase_if(headers,
                      [](const auto& header) { return ofTheLibrary.contains(header.first); });
        return headers;
    };
    const ReceivedRequest& posted = service.requests().front();
    QCOMPARE(posted.method, "POST"_ba);
    QCOMPARE(posted.target, "/api/a%20b"_ba);
    QCOMPARE(posted.body, request.body.joined());
    QCOMPARE(posted.header("Accept-Encoding"), "identity"_ba);
    const Headers expected { { "Authorization", "Bearer " + key },
                             { "Content-Type", "application/json" },
                             { "X-Name", "gr\xc3\xbc\xc3\x9f" } };
    QCOMPARE(given(posted.headers), expected);

    const ReceivedRequest& got = service.requests().back();
    QCOMPARE(got.method, "GET"_ba);
    QCOMPARE(got.target, "/list"_ba);
    QCOMPARE(got.body, ""_ba);
    QCOMPARE(given(got.headers), Headers({ { "Authorization", "Bearer " + key } }));
}

void QtHttpSessionTest::sendsABigBodyWhole()
{
    ScriptedService service(certificates.good());
    QByteArray bytes;
    while (bytes.size() < 5'000'000)
        bytes += QByteArray::number(bytes.size());
    HttpBody body("{\""_ba);
    body.appendAsBase64(bytes);
    body.append("\"}");
    const HttpOutcome outcome = outcomeOf(post(service.url(u"/"_s), body));
    QCOMPARE(outcome.status, 404);
    const ReceivedRequest& received = service.requests().at(0);
    QVERIFY(received.body == "{\"" + bytes.toBase64() + "\"}");
    QCOMPARE(received.header("Content-Length"), QByteArray::number(body.size()));
}

void QtHttpSessionTest::sendsARequestOnceWhenTheConnectionEnds_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<Answer>("answer");
    for (const char* method : { "GET", "POST" }) {
        QTest::addRow("%s, no answer", method) << QByteArray(method) << Answer::raw({});
        QTest::addRow("%s, half a header", method)
            << QByteArray(method) << Answer::reply(200).cutInHeader();
        QTest::addRow("%s, half a body", method)
            << QByteArray(method) << Answer::reply(200, "abc").cutInBody(1);
        QTest::addRow("%s, rejected", method)
            << QByteArray(method)
            << Answer::reply(401, {}, { { "WWW-Authenticate", R"(Basic realm="x")" } });
        QTest::addRow("%s, told to come again", method) << QByteArray(method) << Answer::reply(503);
    }
}

void QtHttpSessionTest::sendsARequestOnceWhenTheConnectionEnds()
{
    QFETCH(QByteArray, method);
    QFETCH(Answer, answer);
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    for (ScriptedService* service : { &plain, &encrypted }) {
        service->answer("/", answer);
        HttpRequest request = makeRequest(method, service->url(u"/"_s));
        request.body = method == "POST" ? "{}"_ba : ""_ba;
        (void)outcomeOf(request);
        QTRY_COMPARE(service->openConnectionCount(), 0);
        QCOMPARE(service->requests().size(), 1U);
        QCOMPARE(service->connectionCount(), 1);
    }
}

void QtHttpSessionTest::keepsNoConnectionAndNoThread()
{
    ScriptedService service;
    QtHttpSession session(patience);
    service.answer("/", Answer::reply(200).heldBack());
    for (int count = 1; count <= 2; ++count) {
        bool done = false;
        session.send(post(service.url(u"/"_s)), [&](const HttpOutcome&) { done = true; });
        QTRY_COMPARE(service.requests().size(), std::size_t(count));
        QCOMPARE(networkThreadCount(), 1);
        service.release();
        QTRY_VERIFY(done);
        QTRY_COMPARE(service.openConnectionCount(), 0);
        QTRY_COMPARE(networkThreadCount(), 0);
        QCOMPARE(service.connectionCount(), count);
    }
}

void QtHttpSessionTest::keepsNeitherCookiesNorAnswers()
{
    ScriptedService service;
    service.answer("/",
                   Answer::reply(302,
                                 {},
                                 { { "Set-Cookie", "a=b; Path=/" },
                                   { "Cache-Control", "max-age=1000" },
                                   { "Location", "/next" } }));
    service.answer(
        "/next",
        Answer::reply(
            200, "x", { { "Set-Cookie", "a=b; Path=/" }, { "Cache-Control", "max-age=1000" } }));
    QtHttpSession session(patience);
    for (int count = 0; count < 2; ++count) {
        bool done = false;
        session.send(get(service.url(u"/"_s)), [&](const HttpOutcome&) { done = true; });
        QTRY_VERIFY(done);
    }
    QCOMPARE(service.requests().size(), 4U);
    for (const ReceivedRequest& request : service.requests())
        QCOMPARE(request.header("Cookie"), std::nullopt);
}

void QtHttpSessionTest::ignoresUserInformationInTheAddress()
{
    ScriptedService service;
    service.answer("/", Answer::reply(401, "{}", { { "WWW-Authenticate", R"(Basic realm="x")" } }));
    HttpRequest request = get(service.url(u"/"_s));
    request.url.setUserInfo(u"name:password"_s);
    request.headers.clear();
    QCOMPARE(outcomeOf(request).status, 401);
    QCOMPARE(service.requests().size(), 1U);
    QCOMPARE(service.requests().front().header("Authorization"), std::nullopt);
}

void QtHttpSessionTest::refusesWhatItMustNotSend_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("value");
    for (const auto& url : { u""_s,
                             u"quibel.invalid/path"_s,
                             u"//quibel.invalid"_s,
                             u"https:"_s,
                             u"https:///path"_s,
                             u"file:///etc/hostname"_s,
                             u"ftp://127.0.0.1/"_s,
                             u"data:,x"_s,
                             u"qrc:/x"_s,
                             u"http://quibel.invalid/"_s,
                             u"http://192.0.2.1/"_s,
                             u"http://name:word@192.0.2.1/"_s,
                             u"http://localhost.invalid/"_s,
                             u"http://service.localhost/"_s,
                             u"http://[2001:db8::1]"_s,
                             u"http://128.0.0.1"_s,
                             u"http://0.0.0.0/"_s,
                             u"HTTP://QUIBEL.INVALID/"_s })
        QTest::newRow(qPrintable(u"address '%1'"_s.arg(url))) << QUrl(url) << "Bearer " + key;

    const QUrl fine(u"http://127.0.0.1/"_s);
    const QUrl encrypted(u"https://127.0.0.1/"_s);
    for (const char control : "\r\n\t\x01\x1f\x7f"_ba)
        QTest::addRow("control character %d", control)
            << fine << "Bearer " + key + control + "X: y";
    QTest::newRow("zero byte") << fine << "Bearer " + key + "\0"_ba;
    QTest::newRow("control character, encrypted") << encrypted << "Bearer\n" + key;
}

void QtHttpSessionTest::refusesWhatItMustNotSend()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, value);
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    if (url.host() == u"127.0.0.1"_s)
        url.setPort((url.scheme() == u"https"_s ? encrypted : plain).port());

    StandardErrorCapture standardError;
    HttpRequest request = get(url);
    request.headers.front().second = value;
    const HttpOutcome outcome = outcomeOf(request);
    QCOMPARE(errorOf(outcome), Code::requestRefused);
    QCOMPARE(outcome.status, std::nullopt);
    QCOMPARE(outcome.body, std::nullopt);
    QVERIFY(!tellsTheKey(outcome));
    QCOMPARE(plain.connectionCount() + encrypted.connectionCount(), 0);

    const QByteArray lines = standardError.text();
    QCOMPARE(lines.count('\n'), 1);
    QVERIFY(lines.endsWith('\n'));
    QVERIFY(lines.startsWith("Request not sent: "));
    QVERIFY(!lines.contains(key));
    QVERIFY(!lines.contains("word"));
}

void QtHttpSessionTest::sendsCleartextToThisMachine_data()
{
    QTest::addColumn<QString>("host");
    for (const auto& host : { u"127.0.0.1"_s, u"localhost"_s, u"LocalHost"_s, u"127.1"_s })
        QTest::newRow(qPrintable(host)) << host;
}

void QtHttpSessionTest::sendsCleartextToThisMachine()
{
    QFETCH(QString, host);
    ScriptedService service;
    service.answer("/", Answer::reply(200, "here"));
    QUrl url = service.url(u"/"_s);
    url.setHost(host);
    QCOMPARE(outcomeOf(get(url)).body, "here"_ba);
}

void QtHttpSessionTest::followsARedirectWithinTheOrigin_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectedMethod");
    for (const int status : { 301, 302, 303, 307, 308 }) {
        QTest::addRow("GET %d", status) << "GET"_ba << status << "GET"_ba;
        QTest::addRow("POST %d", status)
            << "POST"_ba << status << (status < 307 ? "GET"_ba : "POST"_ba);
    }
}

void QtHttpSessionTest::followsARedirectWithinTheOrigin()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, expectedMethod);
    ScriptedService service(certificates.good());
    service.answer("/old/a", Answer::reply(status, "gone", { { "Location", "../relative?q" } }));
    service.answer("/relative", Answer::redirect(status, service.url(u"/absolute"_s).toEncoded()));
    service.answer("/absolute", Answer::reply(200, "there"));
    HttpRequest request = method == "GET" ? get({}) : post({}, "document"_ba);
    request.url = service.url(u"/old/a"_s);

    const HttpOutcome outcome = outcomeOf(request);
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.status, 200);
    QCOMPARE(outcome.body, "there"_ba);
    QCOMPARE(service.requests().size(), 3U);
    const ReceivedRequest& last = service.requests().back();
    QCOMPARE(last.method, expectedMethod);
    QCOMPARE(last.header("Authorization"), "Bearer " + key);
    QCOMPARE(last.body, expectedMethod == "POST" ? "document"_ba : ""_ba);
    QCOMPARE(last.header("Content-Type").has_value(), expectedMethod == "POST");
}

void QtHttpSessionTest::keepsTheKeyFromAnotherOrigin_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    for (const int status : { 301, 302, 303, 307, 308 })
        for (const char* method : { "GET", "POST" })
            QTest::addRow("%s %d", method, status) << status << QByteArray(method);
}

void QtHttpSessionTest::keepsTheKeyFromAnotherOrigin()
{
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    ScriptedService service;
    ScriptedService anotherPort;
    QUrl anotherScheme = service.url(u"/next"_s);
    anotherScheme.setScheme(u"https"_s);
    QUrl anotherHost = service.url(u"/next"_s);
    anotherHost.setHost(u"localhost"_s);
    QUrl withoutScheme = anotherPort.url(u"/next"_s);
    withoutScheme.setScheme({});

    for (const QUrl& target : { anotherPort.url(u"/next"_s),
                                anotherScheme,
                                anotherHost,
                                withoutScheme,
                                QUrl(u"file:///etc/hostname"_s) }) {
        service.answer("/", Answer::reply(status, "moved", { { "Location", target.toEncoded() } }));
        HttpRequest request = method == "GET" ? get({}) : post({});
        request.url = service.url(u"/"_s);
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome), std::nullopt);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, "moved"_ba);
    }
    QCOMPARE(service.connectionCount(), 5);
    QCOMPARE(anotherPort.connectionCount(), 0);
}

void QtHttpSessionTest::takesARedirectToNowhereAsTheAnswer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("no target") << Answer::reply(302, "x");
    QTest::newRow("empty target") << Answer::reply(302, "x", { { "Location", "" } });
    QTest::newRow("no address") << Answer::reply(302, "x", { { "Location", "http://[" } });
    QTest::newRow("several choices") << Answer::reply(300, "x", { { "Location", "/next" } });
    QTest::newRow("a target, but no redirect") << Answer::reply(201, "x", { { "Location", "/b" } });
}

void QtHttpSessionTest::takesARedirectToNowhereAsTheAnswer()
{
    QFETCH(Answer, answer);
    ScriptedService service;
    service.answer("/", answer);
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)));
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.body, "x"_ba);
    QCOMPARE(service.requests().size(), 1U);
}

void QtHttpSessionTest::endsARedirectLoop()
{
    ScriptedService service;
    service.answer("/", Answer::redirect(302, "/"));
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)));
    QCOMPARE(errorOf(outcome), Code::other);
    QCOMPARE(outcome.status, 302);
    QCOMPARE(service.requests().size(), 17U);
}

void QtHttpSessionTest::trustsOnlyAGoodCertificate_data()
{
    QTest::addColumn<QSslConfiguration>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trusted");
    const auto address = u"127.0.0.1"_s;
    QTest::newRow("good") << certificates.good() << address << true;
    QTest::newRow("good, by name") << certificates.good() << u"localhost"_s << true;
    QTest::newRow("for another host") << certificates.wrongHost() << address << false;
    QTest::newRow("expired") << certificates.expired() << address << false;
    QTest::newRow("self-signed") << certificates.selfSigned() << address << false;
}

void QtHttpSessionTest::trustsOnlyAGoodCertificate()
{
    QFETCH(QSslConfiguration, tls);
    QFETCH(QString, host);
    QFETCH(bool, trusted);
    ScriptedService service(tls);
    service.answer("/", Answer::reply(200, "hello"));
    QUrl url = service.url(u"/"_s);
    url.setHost(host);
    for (const auto& request : { get(url), post(url) }) {
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome),
                 trusted ? std::nullopt : std::optional(Code::secureConnectionFailed));
        QCOMPARE(outcome.status, trusted ? std::optional(200) : std::nullopt);
        QVERIFY(!tellsTheKey(outcome));
        QCOMPARE(outcome.certificateExpiry,
                 trusted ? std::optional(tls.localCertificateChain().constFirst().expiryDate())
                         : std::nullopt);
    }
    QCOMPARE(service.requests().size(), trusted ? 2U : 0U);
}

void QtHttpSessionTest::endsWithoutProgress_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<std::optional<int>>("status");
    QTest::newRow("no answer") << Answer::never() << std::optional<int>();
    const Answer half { .head = "HTTP/1.1 200 Fine\r\nContent-Length: 5\r\n\r\n", .body = "abc" };
    QTest::newRow("half a body") << half << std::optional(200);
    const Answer head { .head = "HTTP/1.1 200 Fine\r\nContent-L", .body = {} };
    QTest::newRow("half a header") << head << std::optional<int>();
}

void QtHttpSessionTest::endsWithoutProgress()
{
    QFETCH(Answer, answer);
    QFETCH(std::optional<int>, status);
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    for (ScriptedService* service : { &plain, &encrypted }) {
        service->answer("/", answer);
        const HttpOutcome outcome = outcomeOf(post(service->url(u"/"_s)), 1000ms);
        QCOMPARE(errorOf(outcome), Code::timedOut);
        QCOMPARE(outcome.status, status);
        QVERIFY(!tellsTheKey(outcome));
        QCOMPARE(service->requests().size(), 1U);
        QTRY_COMPARE(service->openConnectionCount(), 0);
    }
}

void QtHttpSessionTest::waitsWhileAnAnswerMakesProgress()
{
    ScriptedService service;
    service.answer("/", Answer::reply(200, QByteArray(30, 'x')).slowly(100ms));
    constexpr auto idleTimeout = 1500ms;
    QElapsedTimer clock;
    clock.start();
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)), idleTimeout);
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.body, QByteArray(30, 'x'));
    QVERIFY(clock.elapsed() > idleTimeout.count());
}

void QtHttpSessionTest::waitsWhileAnUploadMakesProgress()
{
    ScriptedService service;
    service.answer("/", Answer::reply(200));
    service.limitIntake(200'000, 50ms);
    constexpr auto idleTimeout = 2500ms;
    QElapsedTimer clock;
    clock.start();
    const HttpOutcome outcome
        = outcomeOf(post(service.url(u"/"_s), QByteArray(16'000'000, ' ')), idleTimeout);
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.status, 200);
    QVERIFY(clock.elapsed() > idleTimeout.count());
}

void QtHttpSessionTest::takesTheProxyToOtherMachinesOnly()
{
    ScriptedService plain;
    ScriptedService encrypted(certificates.good());
    ScriptedService proxy;
    proxy.answer([](const ReceivedRequest&) {
        return Answer::reply(407, {}, { { "Proxy-Authenticate", R"(Basic realm="x")" } });
    });
    QNetworkProxy::setApplicationProxy({ QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port() });
    const HttpOutcome here = outcomeOf(post(plain.url(u"/"_s)));
    const HttpOutcome alsoHere = outcomeOf(post(encrypted.url(u"/"_s)));
    const HttpOutcome elsewhere = outcomeOf(post(QUrl(u"https://quibel.invalid/"_s)));
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    QCOMPARE(here.status, 404);
    QCOMPARE(alsoHere.status, 404);
    QCOMPARE(errorOf(elsewhere), Code::other);
    QCOMPARE(elsewhere.status, std::nullopt);
    QCOMPARE(proxy.requests().size(), 1U);
    QCOMPARE(proxy.requests().front().method, "CONNECT"_ba);
    QCOMPARE(proxy.requests().front().target, "quibel.invalid:443"_ba);
    QCOMPARE(proxy.requests().front().header("Authorization"), std::nullopt);
}

void QtHttpSessionTest::takesTheProxyOfTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("exceptions");
    QTest::addColumn<bool>("taken");
    QTest::newRow("for all") << QByteArray() << true;
    QTest::newRow("not for this host") << "elsewhere.invalid"_ba << false;
    QTest::newRow("not for this domain") << "localhost,.invalid"_ba << false;
    QTest::newRow("not for others") << "example.com,.example.org"_ba << true;
}

void QtHttpSessionTest::takesTheProxyOfTheEnvironment()
{
    QFETCH(QByteArray, exceptions);
    QFETCH(bool, taken);
    ScriptedService service(certificates.wrongHost());
    service.answer("/", Answer::reply(200, "hello"));
    TunnelProxy proxy(service.port());
    const EnvironmentVariable address("https_proxy", proxy.url().toEncoded());
    const EnvironmentVariable excepted("no_proxy", exceptions);

    const HttpOutcome outcome = outcomeOf(get(QUrl(u"https://elsewhere.invalid/"_s)));
    QCOMPARE(errorOf(outcome), taken ? std::nullopt : std::optional(Code::cannotFindHost));
    QCOMPARE(outcome.status, taken ? std::optional(200) : std::nullopt);
    QCOMPARE(proxy.requests().size(), taken ? 1U : 0U);
    if (taken) {
        QCOMPARE(proxy.requests().front().target, "elsewhere.invalid:443"_ba);
        // The key is for the service's eyes only.
        QCOMPARE(proxy.requests().front().header("Authorization"), std::nullopt);
        QCOMPARE(service.requests().front().header("Authorization"), "Bearer " + key);
    }
}

void QtHttpSessionTest::tellsTheProxyWhoTheUserIs()
{
    ScriptedService service(certificates.wrongHost());
    service.answer("/", Answer::reply(200, "hello"));
    TunnelProxy proxy(service.port(), "user:pass word");
    QUrl withCredentials = proxy.url();
    withCredentials.setUserName(u"user"_s);
    withCredentials.setPassword(u"pass word"_s);
    const QUrl elsewhere(u"https://elsewhere.invalid/"_s);
    {
        const EnvironmentVariable address("https_proxy", withCredentials.toEncoded());
        QCOMPARE(outcomeOf(post(elsewhere)).status, 200);
    }
    const EnvironmentVariable address("https_proxy", proxy.url().toEncoded());
    const HttpOutcome refused = outcomeOf(post(elsewhere));
    QCOMPARE(errorOf(refused), Code::other);
    QCOMPARE(refused.status, std::nullopt);
    QCOMPARE(service.requests().size(), 1U);
}

void QtHttpSessionTest::namesWhatKeepsItFromTheHost_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<Code>("code");
    QTest::newRow("nobody listens")
        << QUrl(u"http://127.0.0.1:%1/"_s.arg(unusedPort())) << Code::cannotConnectToHost;
    QTest::newRow("nobody listens, encrypted")
        << QUrl(u"https://localhost:%1/"_s.arg(unusedPort())) << Code::cannotConnectToHost;
    QTest::newRow("no such host") << QUrl(u"https://nowhere.invalid/"_s) << Code::cannotFindHost;
    // The broadcast address: no system routes a connection there, so nothing leaves the machine.
    QTest::newRow("no route") << QUrl(u"https://255.255.255.255/"_s)
                              << Code::notConnectedToInternet;
}

void QtHttpSessionTest::namesWhatKeepsItFromTheHost()
{
    QFETCH(QUrl, url);
    QFETCH(Code, code);
    for (const auto& request : { get(url), post(url) }) {
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome), code);
        QCOMPARE(outcome.status, std::nullopt);
        QVERIFY(!outcome.error->localizedDescription.isEmpty());
        QVERIFY(!tellsTheKey(outcome));
    }
}

void QtHttpSessionTest::readsABodyUpToTheLimit_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("tooLarge");
    QTest::newRow("at the limit") << Answer::blanks(200, limit) << false;
    QTest::newRow("one byte more") << Answer::blanks(200, limit + 1) << true;
    QTest::newRow("far more") << Answer::blanks(200, limit * 1000) << true;
    Answer endless = Answer::raw("HTTP/1.1 200 Fine\r\n\r\n");
    endless.filling = limit * 1000;
    QTest::newRow("of no known length") << endless << true;
}

void QtHttpSessionTest::readsABodyUpToTheLimit()
{
    QFETCH(Answer, answer);
    QFETCH(bool, tooLarge);
    ScriptedService service;
    service.answer("/", answer);
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)));
    QCOMPARE(outcome.status, 200);
    QCOMPARE(errorOf(outcome), tooLarge ? std::optional(Code::responseTooLarge) : std::nullopt);
    QCOMPARE(outcome.body.has_value(), !tooLarge);
    if (!tooLarge)
        QCOMPARE(outcome.body->size(), limit);
    QTRY_COMPARE(service.openConnectionCount(), 0);
    QVERIFY(service.bytesSent() < limit * 4);
}

void QtHttpSessionTest::completesInALaterTurnOnTheSameThread_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("refused request") << QUrl(u"ftp://127.0.0.1/"_s);
    QTest::newRow("refused connection") << QUrl(u"http://127.0.0.1:%1/"_s.arg(unusedPort()));
}

void QtHttpSessionTest::completesInALaterTurnOnTheSameThread()
{
    QFETCH(QUrl, url);
    QtHttpSession session(patience);
    int completions = 0;
    session.send(get(url), [&](const HttpOutcome&) {
        ++completions;
        QCOMPARE(QThread::currentThread(), thread());
    });
    QCOMPARE(completions, 0);
    QTRY_COMPARE(completions, 1);
}

void QtHttpSessionTest::completesNothingOnceItIsGone()
{
    ScriptedService service;
    service.answer("/never", Answer::never());
    service.answer("/slow", Answer::reply(200, QByteArray(1000, 'x')).slowly(10ms));
    int completions = 0;
    const auto count = [&](const HttpOutcome&) { ++completions; };
    {
        QtHttpSession session(patience);
        session.send(post(service.url(u"/never"_s)), count);
        session.send(get(service.url(u"/slow"_s)), count);
        QTRY_COMPARE(service.requests().size(), 2U);
        session.send(post(service.url(u"/"_s), QByteArray(1'000'000, 'x')), count);
        session.send(get(QUrl(u"ftp://127.0.0.1/"_s)), count);
    }
    QTRY_COMPARE(service.openConnectionCount(), 0);
    QCOMPARE(completions, 0);
}

void QtHttpSessionTest::mayEndInACompletion()
{
    ScriptedService service;
    for (const QUrl& url : { service.url(u"/"_s), QUrl(u"ftp://127.0.0.1/"_s) }) {
        auto session = std::make_unique<QtHttpSession>(patience);
        session->send(get(url), [&](const HttpOutcome&) { session.reset(); });
        QTRY_VERIFY(session == nullptr);
    }
    QTRY_COMPARE(service.openConnectionCount(), 0);
}

void QtHttpSessionTest::carriesSeveralRequestsAtATime()
{
    ScriptedService service;
    service.answer("/first", Answer::reply(200, "1").heldBack());
    service.answer("/second", Answer::reply(200, "2"));
    QtHttpSession session(patience);
    QByteArrayList order;
    const auto note = [&](const HttpOutcome& outcome) { order.append(outcome.body.value_or("")); };
    session.send(get(service.url(u"/first"_s)), note);
    QTRY_COMPARE(service.requests().size(), 1U);
    session.send(get(service.url(u"/second"_s)), note);
    QTRY_COMPARE(order, QByteArrayList { "2" });
    service.release();
    QTRY_COMPARE(order, QByteArrayList({ "2", "1" }));
}

QTEST_GUILESS_MAIN(QtHttpSessionTest)
#include "QtHttpSessionTest.moc"
