#pragma once

// The account, archive, case and administration calls of the backend client, one row each with
// the request it must send and what it makes of a good answer. Shared by the table of requests
// and results and by the fault table.

#include "backend/api_service.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace AccountCallTable {

using Call = std::function<QCoro::Task<Json>(ApiService &)>;

// Adapts an operation that yields nothing to the Json result that Call demands. The task is taken
// by value so that it lives in this coroutine's frame: the lambda that made it returns at once,
// while the request may still be waiting.
inline QCoro::Task<Json> noResult(QCoro::Task<void> task)
{
    // An exception from the operation is rethrown here and skips the co_return, so a failed call
    // reaches the test as a failure and not as a null result.
    co_await std::move(task);
    // A default Json is null and encodes as "null", which is why the rows wrapped in noResult
    // expect that text although the backend answers with okAnswer.
    co_return Json();
}

// One backend operation with the request it must send and what it makes of the answer.
struct CallCase
{
    // Serves as the label of the test row and as the key by which statusesAndShapes finds a call,
    // for example "removeAvatar". That search takes the first match, so names must stay unique,
    // and a renamed row must be renamed there too.
    const char *name;
    Call call;
    QByteArray method;
    // Compared with the raw path, without the query. The id 9007199254740993 in getPublicCase is
    // 2^53 + 1, which a double cannot hold, so an id that passed through one would change the
    // path. Rows with the same method and path, such as the two for markNotificationsRead,
    // register the same route on one backend in timeOuts, so the answer of either must suit both.
    QString path;
    QString rawQuery;
    // True requires the JSON content type, the bearer token and the API key, even on a request
    // without a body. False requires that all three are absent, as in the public case list and
    // detail rows. The version header is checked either way.
    bool standardHeaders;
    // An initialiser of {} gives the null array, while the "{}" of logoutAll is a real body of two
    // characters. Optional members are left out, not sent as null: adminAddPoints without a user
    // list has no user_ids.
    QByteArray body;    // the exact JSON text; null when the request has no body
    // In seconds, and checked only by timeOuts, which scales it to 600 ms. For 30 the factor is
    // 0.6 / 30 = 0.02; a client that really waited 15 s would end at 300 ms, under the 510 ms
    // floor, and one that waited 60 s would get the answer at 1 s first.
    int timeoutSeconds; // 0: waits as long as it takes
    Json answer;
    // Compared byte for byte with the encoded value, so key order and spacing count. It differs
    // from the answer where the client unwraps it: downloadArchives returns just the "cases" array
    // and drops "total", while listUserApiKeys returns the whole object.
    QByteArray result;  // the operation's value as JSON text; "null" when it gives nothing
};

inline const Json okAnswer = {{"ok", true}, {"message", "完成"}};
// Must stay the exact encoding of okAnswer, with the same key order and the Chinese text
// unescaped; change the two together.
inline const QByteArray okText = R"({"ok":true,"message":"完成"})";

inline const std::vector<CallCase> &callCases()
{
    // Built on the first call by copying okAnswer and okText, which are themselves set up at
    // program start, so callCases() should not be called from the initialiser of another global.
    // Each row fills the fields of CallCase by position, so a new field belongs at the end or in
    // every row.
    static const std::vector<CallCase> cases = {
        {"forgotPasswordSendCode",
         [](ApiService &api) { return api.forgotPasswordSendCode("a+b@c.com"); },
         "POST", "/api/v1/auth/forgot-password/send-code", "", true, R"({"email":"a+b@c.com"})", 0,
         okAnswer, okText},
        {"forgotPasswordReset",
         [](ApiService &api) { return api.forgotPasswordReset("a@c.com", "123456", "新密码1"); },
         "POST", "/api/v1/auth/forgot-password/reset", "", true,
         R"({"email":"a@c.com","code":"123456","password":"新密码1"})", 0, okAnswer, okText},
        {"downloadArchives", [](ApiService &api) { return api.downloadArchives(); },
         "GET", "/api/v1/archives/download", "", true, {}, 30,
         {{"total", 2}, {"cases", {{{"id", 1}}, {{"id", 2}, {"name", "甲"}}}}},
         R"([{"id":1},{"id":2,"name":"甲"}])"},
        {"uploadArchives",
         [](ApiService &api) { return api.uploadArchives({{{"name", "乙"}, {"id", 3}}, {{"id", 4}}}); },
         "POST", "/api/v1/archives/upload", "", true, R"({"cases":[{"name":"乙","id":3},{"id":4}]})", 30,
         okAnswer, okText},
        {"clearCloudArchives", [](ApiService &api) { return api.clearCloudArchives(); },
         "DELETE", "/api/v1/archives/cloud", "", true, {}, 0, okAnswer, okText},
        {"listPublicCases, one filter",
         [](ApiService &api) {
             // Filters left unset must not appear in the query at all: only case_type follows
             // limit and offset here.
             ApiService::PublicCaseFilters filters;
             filters.caseType = QStringLiteral("命例");
             // The first argument is the offset; the limit of 50 comes from the client. The local
             // filters object is gone once the lambda returns, so the pending task must not depend
             // on it afterwards.
             return api.listPublicCases(100, filters);
         },
         "GET", "/api/v1/public-cases", "limit=50&offset=100&case_type=%E5%91%BD%E4%BE%8B", false, {}, 30,
         {{"records", Json::array()}, {"total", 0}}, R"({"records":[],"total":0})"},
        {"listPublicCases, every filter",
         [](ApiService &api) {
             // Assigned in the reverse of the order expected in the query, which shows that the
             // client fixes the parameter order.
             ApiService::PublicCaseFilters filters;
             filters.miscarriages = 1;
             // Zero is a value, not an unset filter, so girls=0 must be sent.
             filters.girls = 0;
             filters.boys = 2;
             filters.parents = QStringLiteral("健在");
             filters.marriage = QStringLiteral("已婚");
             // The plus must arrive as %2B, next to the UTF-8 escapes of the Chinese characters.
             filters.occupationCategory = QStringLiteral("IT+金融");
             filters.education = QStringLiteral("本科");
             // A filter set to an empty string is still sent, as "origin=", unlike the empty
             // search of adminListUsers, which is dropped.
             filters.origin = QString();
             filters.caseType = QStringLiteral("命例");
             return api.listPublicCases(0, filters);
         },
         "GET", "/api/v1/public-cases",
         "limit=50&offset=0&case_type=%E5%91%BD%E4%BE%8B&origin=&education=%E6%9C%AC%E7%A7%91"
         "&occupation_category=IT%2B%E9%87%91%E8%9E%8D&marriage=%E5%B7%B2%E5%A9%9A"
         "&parents=%E5%81%A5%E5%9C%A8&boys=2&girls=0&miscarriages=1",
         false, {}, 30, okAnswer, okText},
        {"getPublicCase", [](ApiService &api) { return api.getPublicCase(9007199254740993LL); },
         "GET", "/api/v1/public-cases/9007199254740993", "", false, {}, 30, okAnswer, okText},
        {"viewCase", [](ApiService &api) { return api.viewCase(42); },
         "POST", "/api/v1/points/view-case", "", true, R"({"case_id":42})", 30, okAnswer, okText},
        {"listPendingCases", [](ApiService &api) { return api.listPendingCases(); },
         "GET", "/api/v1/public-cases/admin/pending", "limit=20&offset=0", true, {}, 30, okAnswer, okText},
        {"reviewCase, default reason", [](ApiService &api) { return api.reviewCase(5, "approve"); },
         "PATCH", "/api/v1/public-cases/admin/5/review", "", true, R"({"action":"approve","reason":""})", 0,
         okAnswer, okText},
        {"reviewCase, reason", [](ApiService &api) { return api.reviewCase(6, "reject", "信息不全"); },
         "PATCH", "/api/v1/public-cases/admin/6/review", "", true, R"({"action":"reject","reason":"信息不全"})",
         0, okAnswer, okText},
        {"deletePublicCase", [](ApiService &api) { return api.deletePublicCase(7); },
         "DELETE", "/api/v1/public-cases/admin/7", "", true, {}, 0, okAnswer, okText},
        {"adminListUsers, search", [](ApiService &api) { return api.adminListUsers(20, 40, "a+b@c.com 张"); },
         "GET", "/api/v1/admin/users", "limit=20&offset=40&search=a%2Bb%40c.com%20%E5%BC%A0", true, {}, 30,
         okAnswer, okText},
        {"adminListUsers, empty search", [](ApiService &api) { return api.adminListUsers(10, 0, QString()); },
         "GET", "/api/v1/admin/users", "limit=10&offset=0", true, {}, 30, okAnswer, okText},
        {"adminGetUserCases", [](ApiService &api) { return api.adminGetUserCases(12); },
         "GET", "/api/v1/admin/users/12/cases", "", true, {}, 30, okAnswer, okText},
        {"adminDeleteUser", [](ApiService &api) { return noResult(api.adminDeleteUser(13)); },
         "DELETE", "/api/v1/admin/users/13", "", true, {}, 0, okAnswer, "null"},
        {"adminSetUserStatus", [](ApiService &api) { return noResult(api.adminSetUserStatus(14, true)); },
         "PATCH", "/api/v1/admin/users/14/status", "", true, R"({"is_disabled":true})", 0, okAnswer, "null"},
        {"adminSetUserRole", [](ApiService &api) { return noResult(api.adminSetUserRole(15, false)); },
         "PATCH", "/api/v1/admin/users/15/role", "", true, R"({"is_admin":false})", 0, okAnswer, "null"},
        {"adminAddPoints, some users",
         [](ApiService &api) { return api.adminAddPoints(50, "活动奖励", QList<qint64>{1, 2}); },
         "POST", "/api/v1/admin/users/points", "", true,
         R"({"user_ids":[1,2],"amount":50,"description":"活动奖励"})", 60,
         {{"success_count", 2}, {"fail_count", 0}}, R"({"success_count":2,"fail_count":0})"},
        {"adminAddPoints, every user", [](ApiService &api) { return api.adminAddPoints(-5, "扣除"); },
         "POST", "/api/v1/admin/users/points", "", true, R"({"amount":-5,"description":"扣除"})", 60,
         okAnswer, okText},
        {"listApiKeys", [](ApiService &api) { return api.listApiKeys(); },
         "GET", "/api/v1/admin/api-keys", "", true, {}, 30, {{"keys", {{{"id", 1}, {"name", "k"}}}}},
         R"([{"id":1,"name":"k"}])"},
        {"createApiKey", [](ApiService &api) { return api.createApiKey("报表"); },
         "POST", "/api/v1/admin/api-keys", "", true, R"({"name":"报表","permissions":"read"})", 30,
         {{"key", "sk-1"}}, R"({"key":"sk-1"})"},
        {"revokeApiKey", [](ApiService &api) { return noResult(api.revokeApiKey(16)); },
         "POST", "/api/v1/admin/api-keys/16/revoke", "", true, {}, 30, okAnswer, "null"},
        {"deleteApiKey", [](ApiService &api) { return noResult(api.deleteApiKey(17)); },
         "DELETE", "/api/v1/admin/api-keys/17", "", true, {}, 0, okAnswer, "null"},
        {"adminGetSmtpConfig", [](ApiService &api) { return api.adminGetSmtpConfig(); },
         "GET", "/api/v1/admin/smtp/config", "", true, {}, 15,
         {{"user", "m@c.com"}, {"host", "smtp.c.com"}, {"configured", true}},
         R"({"user":"m@c.com","host":"smtp.c.com","configured":true})"},
        {"adminUpdateSmtpConfig", [](ApiService &api) { return api.adminUpdateSmtpConfig("abcd efgh"); },
         "PUT", "/api/v1/admin/smtp/config", "", true, R"({"smtp_password":"abcd efgh"})", 30,
         {{"test_passed", true}}, R"({"test_passed":true})"},
        {"listUserApiKeys", [](ApiService &api) { return api.listUserApiKeys(); },
         "GET", "/api/v1/user/api-keys", "", true, {}, 30, {{"keys", Json::array()}, {"points_cost", 1.5}},
         R"({"keys":[],"points_cost":1.5})"},
        {"createUserApiKey", [](ApiService &api) { return api.createUserApiKey("mine"); },
         "POST", "/api/v1/user/api-keys", "", true, R"({"name":"mine","permissions":"read"})", 30,
         {{"key", "sk-2"}}, R"({"key":"sk-2"})"},
        {"revokeUserApiKey", [](ApiService &api) { return noResult(api.revokeUserApiKey(18)); },
         "POST", "/api/v1/user/api-keys/18/revoke", "", true, {}, 30, okAnswer, "null"},
        {"deleteUserApiKey", [](ApiService &api) { return noResult(api.deleteUserApiKey(19)); },
         "DELETE", "/api/v1/user/api-keys/19", "", true, {}, 0, okAnswer, "null"},

        {"sendEmailChangeCode", [](ApiService &api) { return api.sendEmailChangeCode("new@c.com"); },
         "POST", "/api/v1/account/email/send-code", "", true, R"({"new_email":"new@c.com"})", 0, okAnswer,
         okText},
        {"changeEmail", [](ApiService &api) { return api.changeEmail("new@c.com", "654321"); },
         "POST", "/api/v1/account/email/change", "", true, R"({"new_email":"new@c.com","code":"654321"})", 0,
         {{"token", "t2"}}, R"({"token":"t2"})"},
        {"setAvatar", [](ApiService &api) { return api.setAvatar("data:image/png;base64,AAA="); },
         "POST", "/api/v1/account/avatar", "", true, R"({"data_url":"data:image/png;base64,AAA="})", 0,
         okAnswer, okText},
        {"removeAvatar", [](ApiService &api) { return noResult(api.removeAvatar()); },
         "DELETE", "/api/v1/account/avatar", "", true, {}, 0, okAnswer, "null"},
        {"listLoginLogs", [](ApiService &api) { return api.listLoginLogs(); },
         "GET", "/api/v1/account/login-logs", "limit=20&offset=0", true, {}, 0, okAnswer, okText},
        {"listSessions", [](ApiService &api) { return api.listSessions(); },
         "GET", "/api/v1/account/sessions", "", true, {}, 0, okAnswer, okText},
        {"revokeSession", [](ApiService &api) { return noResult(api.revokeSession(20)); },
         "DELETE", "/api/v1/account/sessions/20", "", true, {}, 0, okAnswer, "null"},
        {"logoutAll", [](ApiService &api) { return api.logoutAll(); },
         "POST", "/api/v1/account/logout-all", "", true, "{}", 0, {{"token", "t3"}}, R"({"token":"t3"})"},
        {"deleteAccount", [](ApiService &api) { return noResult(api.deleteAccount("me@c.com")); },
         "DELETE", "/api/v1/account/account", "", true, R"({"confirm_email":"me@c.com"})", 0, okAnswer, "null"},
        {"listFavorites", [](ApiService &api) { return api.listFavorites(); },
         "GET", "/api/v1/account/favorites", "limit=50&offset=0", true, {}, 0, okAnswer, okText},
        {"removeFavorite", [](ApiService &api) { return noResult(api.removeFavorite(21)); },
         "DELETE", "/api/v1/account/favorites/21", "", true, {}, 0, okAnswer, "null"},
        {"listNotifications", [](ApiService &api) { return api.listNotifications(); },
         "GET", "/api/v1/account/notifications", "limit=50&offset=0", true, {}, 0, okAnswer, okText},
        {"markNotificationsRead, ids",
         [](ApiService &api) { return noResult(api.markNotificationsRead(false, QList<qint64>{3, 4})); },
         "POST", "/api/v1/account/notifications/read", "", true, R"({"ids":[3,4],"all":false})", 0, okAnswer,
         "null"},
        {"markNotificationsRead, all", [](ApiService &api) { return noResult(api.markNotificationsRead(true)); },
         "POST", "/api/v1/account/notifications/read", "", true, R"({"all":true})", 0, okAnswer, "null"},
    };
    // The table lives until the program ends, so tests may hold references to its rows while calls
    // are pending.
    return cases;
}

} // namespace AccountCallTable
