/*
 * Tests for the JSON-to-model fill, run against MWModel, the server models, and a local TestModel
 * that has one property of every kind the mapper can set. Each test parses JSON text and fills a
 * fresh model. It then checks the resulting members and, through LogCapture, the exact log lines.
 * Those lines cover missing classes, unknown keys, kind mismatches, non-object list elements, and
 * the per-fill bounds. The class map is process-wide and TestModel adds its entries only on first
 * construction, so a test that leans on those entries (testOnlyOrphan in DictionaryMembers) must
 * build a TestModel first.
 */
#include "network/MWModel.h"
#include "network/ServerModels.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/CommaLocale.h"
#include "platform/core/testing/TempHome.h"

#include <gtest/gtest.h>

using namespace network;
using core::Value;

namespace {

// A parse failure becomes a test failure and yields a default Value, so later expectations fail
// rather than the test stopping here.
Value parse(const char* json) {
    auto v = core::json::read(json);
    EXPECT_TRUE(v) << json;
    return v ? *v : Value();
}

// Goes through the optional overload, the same entry point callers use for parsed answers.
template <class T>
std::shared_ptr<T> filled(const char* json) {
    auto model = core::make<T>();
    model->reloadModel(std::optional<Value>(parse(json)));
    return model;
}

// A model with one property of every kind the mapper can set.
class TestModel : public NXModel {
    QUILLORA_CLASS(TestModel)
    TestModel() {
        // The lambda runs once per process, on first construction; its class-map entries stay for
        // every later test, including those that fill other models.
        static const bool classInitialised = [] {
            registerElementClass<TestModel, MWMainContentModel>("children");
            registerElementClass<TestModel, MWMainContentModel>("child");
            // "NSString" makes fillKey turn each tags element into its text form, so [3, "a",
            // true, null] becomes "3", "a", "1", "".
            sharedNXModelClassDefault().set("TestModel.tags", Value("NSString"));
            // No factory exists for this name, so every element is dropped without a log line and
            // ghosts is set to an empty list.
            sharedNXModelClassDefault().set("TestModel.ghosts", Value("NoSuchClass"));
            // Lookup order: arrays try "Owner.key" first, dictionaries the bare key first.
            core::ClassRegistry::registerClass<QUAnswerModel>();
            // The array path looks up "TestModel.either" before "either", and the dictionary path
            // the reverse, so each shape picks a different class.
            sharedNXModelClassDefault().set("TestModel.either", Value("MWMainContentModel"));
            sharedNXModelClassDefault().set("either", Value("QUAnswerModel"));
            // A bare-key entry for a member MWModel lacks: the model is created, then setChecked
            // throws for the undefined key, and reloadModel's per-key catch logs it.
            sharedNXModelClassDefault().set("testOnlyOrphan", Value("MWMainContentModel"));
            return true;
        }();
        (void)classInitialised;
    }
    // A JSON "id" key fills this property, since fillKey renames "id" to "Id".
    std::optional<std::string> Id;
    std::vector<std::string> tags;
    // No class-map entry, so array elements reach this member unchanged, non-objects included.
    core::Array raw;
    std::vector<std::shared_ptr<MWMainContentModel>> children;
    std::vector<std::shared_ptr<MWMainContentModel>> ghosts;
    std::shared_ptr<MWMainContentModel> child;
    std::optional<core::Dictionary> extra;
    core::Array eitherList;
    // Typed as NXModel so that either a QUAnswerModel or a MWMainContentModel can be stored; a
    // list value is rejected by the object reader.
    std::shared_ptr<NXModel> either;
    const PropertyTable& properties() const override {
        // Starts from NXModel's table, which is empty, and is built once per process.
        static const PropertyTable table = PropertyTable(NXModel::properties())
                                               .text("Id", &TestModel::Id)
                                               .list("tags", &TestModel::tags)
                                               .list("raw", &TestModel::raw)
                                               .list("children", &TestModel::children)
                                               .list("ghosts", &TestModel::ghosts)
                                               .object("child", &TestModel::child)
                                               .dictionary("extra", &TestModel::extra)
                                               .object("either", &TestModel::either);
        return table;
    }
};

} // namespace

TEST(ModelMappingTest, EnvelopeScalars) {
    auto m = filled<MWModel>(R"({"status": 1, "message": "ok", "errcode": 0})");
    EXPECT_EQ(m->status, 1);
    EXPECT_EQ(m->message, "ok");
    EXPECT_EQ(m->errcode, 0);
    // readInteger takes the leading integer of the text: "2" gives 2, "x7" gives 0, true gives 1.
    EXPECT_EQ(filled<MWModel>(R"({"status": "2"})")->status, 2);
    EXPECT_EQ(filled<MWModel>(R"({"status": "x7"})")->status, 0);
    EXPECT_EQ(filled<MWModel>(R"({"status": true})")->status, 1);
    EXPECT_EQ(filled<MWModel>(R"({"message": 2.5})")->message, "2.5");
    auto fresh = core::make<MWModel>();
    // Optional members stay empty until a fill sets them.
    EXPECT_FALSE(fresh->message);
    EXPECT_FALSE(fresh->data);
}

// Numbers reach text properties with a decimal point whatever the desktop's locale.
TEST(ModelMappingTest, NumbersMapTheSameUnderACommaLocale) {
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    EXPECT_EQ(filled<MWModel>(R"({"message": 2.5})")->message, "2.5");
    EXPECT_EQ(filled<MWModel>(R"({"message": -1e-9})")->message, "-1e-09");
    // "3.75" reads as its leading integer, 3.
    EXPECT_EQ(filled<MWModel>(R"({"status": "3.75"})")->status, 3);
}

// A JSON null never reaches a property as the text "<null>": text reads empty, a number 0, at any
// depth; the other scalars keep their text forms.
TEST(ModelMappingTest, NullBecomesTheEmptyText) {
    // A null arrives as "", which a text property takes as is and the integer reader turns into 0.
    auto envelope = filled<MWModel>(R"({"message": null, "status": null, "errcode": 7})");
    EXPECT_EQ(envelope->message, "");
    EXPECT_EQ(envelope->status, 0);
    EXPECT_EQ(envelope->errcode, 7);

    auto page = filled<QUAnswerListModel>(R"({"count": null, "list": [{"title": null, "content": "c"}]})");
    EXPECT_EQ(page->count, 0);
    ASSERT_EQ(page->list.size(), 1u);
    EXPECT_EQ(page->list[0]->title, "");
    EXPECT_EQ(page->list[0]->content, "c");

    auto home = filled<MWMainListModel>(
        R"({"about_url": null, "list": [{"title": null, "color": null, "content": [{"title": null}]}]})");
    EXPECT_EQ(home->about_url, "");
    ASSERT_EQ(home->list.size(), 1u);
    EXPECT_EQ(home->list[0]->title, "");
    EXPECT_EQ(home->list[0]->color, "");
    ASSERT_EQ(home->list[0]->content.size(), 1u);
    EXPECT_EQ(home->list[0]->content[0]->title, "");

    // A text that had a value is emptied by a null, and a nested model's text too.
    auto m = filled<TestModel>(R"({"id": "9", "child": {"title": "t"}})");
    // The second fill creates a new child model from the registered class and replaces the old
    // one; its null title becomes "".
    m->reloadModel(std::optional<Value>(parse(R"({"id": null, "child": {"title": null}})")));
    EXPECT_EQ(m->Id, "");
    ASSERT_TRUE(m->child);
    EXPECT_EQ(m->child->title, "");

    // A null where an object or a list belongs is a kind mismatch: the old value stays.
    auto kept = filled<TestModel>(R"({"extra": {"k": 1}, "children": [{"title": "a"}]})");
    core::LogCapture log;
    // Both nulls arrive as "": the dictionary reader and the model-list reader reject text, so
    // each logs a missing-field line and keeps its value.
    kept->reloadModel(std::optional<Value>(parse(R"({"extra": null, "children": null})")));
    ASSERT_TRUE(kept->extra);
    EXPECT_EQ(kept->children.size(), 1u);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"模型「TestModel」缺少字段：extra", "模型「TestModel」缺少字段：children"}));
}

TEST(ModelMappingTest, FailingAnswerKeepsRawDataAndLogsItsGaps) {
    core::LogCapture log;
    // "data" has no class under either key, so "缺少类:data" is logged and the raw dictionary is
    // stored; rbac_status takes the scalar path and is logged as unknown.
    auto m = filled<MWModel>(R"({"status": 0, "message": "签名错误", "data": {"k": [1]}, "rbac_status": 1})");
    EXPECT_EQ(m->status, 0);
    EXPECT_EQ(m->message, "签名错误");
    ASSERT_TRUE(m->data);
    EXPECT_EQ(Value(*m->data), parse(R"({"k": [1]})"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"缺少类:data", "模型「MWModel」缺少字段：rbac_status"}));
}

TEST(ModelMappingTest, IdBecomesIdProperty) {
    EXPECT_EQ(filled<TestModel>(R"({"id": 5})")->Id, "5");
    core::LogCapture log;
    filled<MWModel>(R"({"id": 5})");
    // The line names the JSON key "id", not the renamed property.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"模型「MWModel」缺少字段：id"});
}

TEST(ModelMappingTest, ServerModelsNestListsAndObjects) {
    auto home = filled<MWMainListModel>(
        R"({"about_url": "x", "list": [{"title": "T", "color": "FF5B78", "content": [{"title": "t1"}]}]})");
    EXPECT_EQ(home->about_url, "x");
    ASSERT_EQ(home->list.size(), 1u);
    EXPECT_EQ(home->list[0]->title, "T");
    EXPECT_EQ(home->list[0]->color, "FF5B78");
    ASSERT_EQ(home->list[0]->content.size(), 1u);
    EXPECT_EQ(home->list[0]->content[0]->title, "t1");

    auto page = filled<QUAnswerListModel>(R"({"count": "25", "now_page": 2, "list": []})");
    EXPECT_EQ(page->count, 25);
    EXPECT_EQ(page->now_page, 2);
    EXPECT_TRUE(page->list.empty());

    auto server = core::make<NXServerModel>();
    EXPECT_EQ(server->status, 0);
    EXPECT_EQ(server->url, "");
    EXPECT_EQ(server->message, "");

    const auto& map = NXModel::sharedNXModelClassDefault();
    // These entries exist only because the server model classes registered them; dereferencing
    // find asserts that they are present.
    EXPECT_EQ(*map.find("MWMainListModel.list"), Value("MWMainModel"));
    EXPECT_EQ(*map.find("MWMainModel.content"), Value("MWMainContentModel"));
    EXPECT_EQ(*map.find("QUAnswerListModel.list"), Value("QUAnswerModel"));
}

TEST(ModelMappingTest, ArrayMembers) {
    core::LogCapture log;
    auto m = filled<TestModel>(R"({"tags": [3, "a", true, null], "raw": [{"title": "a"}, 1],
                                   "children": [{"title": "a"}, {"title": "b"}], "ghosts": [{"title": "a"}]})");
    EXPECT_EQ(m->tags, (std::vector<std::string>{"3", "a", "1", ""}));
    EXPECT_EQ(Value(m->raw), parse(R"([{"title": "a"}, 1])"));
    ASSERT_EQ(m->children.size(), 2u);
    EXPECT_EQ(m->children[1]->title, "b");
    EXPECT_TRUE(m->ghosts.empty()); // elements of a class that does not exist are dropped silently
    // No line at all: a non-object in raw is copied, and a missing factory drops elements without
    // a message.
    EXPECT_TRUE(log.lines().empty());

    filled<MWModel>(R"({"nothing": [1]})");
    // With no class found, orNull prints "(null)" for the missing class name.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"类【(null)】不存在[nothing]"});
}

TEST(ModelMappingTest, DictionaryMembers) {
    core::LogCapture log;
    auto m = filled<TestModel>(R"({"child": {"title": "c"}, "extra": {"a": 1}})");
    ASSERT_TRUE(m->child);
    EXPECT_EQ(m->child->title, "c");
    ASSERT_TRUE(m->extra);
    // "extra" has no class, so the missing-class line is logged, but the property exists and takes
    // the raw dictionary.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"缺少类:extra"});

    log.clear();
    filled<MWModel>(R"({"ghost": {}})");
    // No class, then no property: the dictionary path logs both.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"缺少类:ghost", "不存在ghost"}));

    // A class found for a member the model lacks: the guard around the key logs and goes on.
    log.clear();
    auto envelope = filled<MWModel>(R"({"testOnlyOrphan": {"title": "t"}, "status": 1})");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("testOnlyOrphan"), std::string::npos);
    // The caught throw affects only its own key; status still fills.
    EXPECT_EQ(envelope->status, 1);
}

TEST(ModelMappingTest, ArraysAndDictionariesLookUpTheClassMapInOppositeOrders) {
    auto m = core::make<TestModel>();
    m->reloadModel(std::optional<Value>(parse(R"({"either": {"title": "d"}})")));
    // The dictionary path tries the bare key "either" first, which maps to QUAnswerModel.
    EXPECT_TRUE(std::dynamic_pointer_cast<QUAnswerModel>(m->either)); // bare key first
    // For an array the full key comes first; its instances are not what "either" holds, so the
    // mismatch is logged and the property keeps its value.
    core::LogCapture log;
    m->reloadModel(std::optional<Value>(parse(R"({"either": [{"title": "d"}]})")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QUAnswerModel>(m->either));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"模型「TestModel」缺少字段：either"});
}

TEST(ModelMappingTest, KindMismatchesKeepTheOldValue) {
    struct Case { const char* json; const char* line; };
    const Case cases[] = {
        {R"({"message": {"a": 1}})", "模型「MWModel」缺少字段：message"},
        {R"({"message": [1]})", "模型「MWModel」缺少字段：message"},
        {R"({"data": "text"})", "模型「MWModel」缺少字段：data"},
        {R"({"data": [1]})", "模型「MWModel」缺少字段：data"},
        {R"({"status": {"a": 1}})", "模型「MWModel」缺少字段：status"},
    };
    for (const auto& c : cases) {
        auto m = core::make<MWModel>();
        m->message = "old";
        m->data = core::Dictionary{{"old", 1}};
        m->status = 7;
        core::LogCapture log;
        m->reloadModel(std::optional<Value>(parse(c.json)));
        // back() is used because a dictionary value for message first logs "缺少类:message" before
        // the mismatch line.
        EXPECT_EQ(log.lines().back(), c.line) << c.json;
        EXPECT_EQ(m->message, "old") << c.json;
        EXPECT_EQ(Value(*m->data), Value(core::Dictionary{{"old", 1}})) << c.json;
        EXPECT_EQ(m->status, 7) << c.json;
    }
    core::LogCapture log;
    auto page = core::make<QUAnswerListModel>();
    // "none" is a scalar, so the model-list reader rejects it; [1] has no class, is copied as is,
    // and the integer reader rejects arrays.
    page->reloadModel(std::optional<Value>(parse(R"({"list": "none", "count": [1]})")));
    EXPECT_TRUE(page->list.empty());
    EXPECT_EQ(page->count, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"模型「QUAnswerListModel」缺少字段：list",
                                                     "模型「QUAnswerListModel」缺少字段：count"}));
}

TEST(ModelMappingTest, FillingFromAnythingButADictionaryChangesNothing) {
    core::LogCapture log;
    // AllowFragments lets a bare null or text parse; none of these, nor {}, changes the model or
    // logs anything.
    for (const char* json : {"[1, 2]", "null", "\"text\"", "{}"}) {
        auto m = core::make<MWModel>();
        m->reloadModel(core::json::read(json, core::json::AllowFragments).value());
        EXPECT_FALSE(m->message);
        EXPECT_EQ(m->status, 0);
    }
    auto m = core::make<MWModel>();
    m->reloadModel(std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

// Only an object of a list makes a model; what else the list holds is left out, said once with
// how many there were.
TEST(ModelMappingTest, ListElementsThatAreNotObjectsMakeNoModel) {
    core::LogCapture log;
    // 1, "x", null and [] are the 4 non-objects; {} still makes a model, whose title stays "".
    auto page = filled<QUAnswerListModel>(R"({"list": [1, "x", {"title": "q"}, null, [], {}]})");
    ASSERT_EQ(page->list.size(), 2u);
    EXPECT_EQ(page->list[0]->title, "q");
    EXPECT_EQ(page->list[1]->title, "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"模型「QUAnswerListModel」的列表list中有 4 个元素不是对象，未建模型"});
}

// One fill makes at most kMaxModelsPerFill models, and says the first 20 things about its keys:
// the rest of each is counted in one line at the end.
TEST(ModelMappingTest, OneFillMakesBoundedModelsAndLogLines) {
    std::string list;
    // One object past the bound, so exactly one is left without a model.
    for (std::size_t i = 0; i <= NXModel::kMaxModelsPerFill; ++i) list += i ? ",{}" : "{}";
    std::string keys;
    // 25 scalar keys that QUAnswerListModel lacks: 20 are logged and 5 are held.
    for (int i = 0; i < 25; ++i) keys += R"("k)" + std::to_string(i) + R"(":0,)";
    core::LogCapture log;
    const std::string answer = "{" + keys + R"("list":[)" + list + "]}";
    auto page = filled<QUAnswerListModel>(answer.c_str());
    EXPECT_EQ(page->list.size(), NXModel::kMaxModelsPerFill);
    // 20 key lines plus the two summary lines from the outermost fill's end, the model count first
    // and the held-line count second.
    ASSERT_EQ(log.lines().size(), 22u);
    EXPECT_EQ(log.lines()[19], "模型「QUAnswerListModel」缺少字段：k19");
    EXPECT_EQ(log.lines()[20], "模型「QUAnswerListModel」：1 个对象超出每次 250000 个模型的上限，未建模型");
    EXPECT_EQ(log.lines()[21], "模型「QUAnswerListModel」：另有 5 条关于字段的记录未写出");
    // The next fill has its own bounds.
    log.clear();
    // Bounds reset when a fill starts at depth zero, so this fill makes its model and logs its
    // key.
    EXPECT_EQ(filled<QUAnswerListModel>(R"({"list":[{}],"k":0})")->list.size(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"模型「QUAnswerListModel」缺少字段：k"});
}

TEST(ModelMappingTest, JsonTextAndFilesAndArrays) {
    core::LogCapture log;
    EXPECT_FALSE(NXModel::dictionaryWithJsonString(std::nullopt));
    EXPECT_FALSE(NXModel::dictionaryWithJsonString(std::string("{bad")));
    // Nothing in gives nothing without a log line; only the unparsable text logs.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("json解析失败：", 0), 0u);
    EXPECT_EQ(NXModel::dictionaryWithJsonString(std::string(R"({"a": 1})")), parse(R"({"a": 1})"));

    // Each element fills its own new instance through the optional overload.
    auto answers = NXModel::GetModelFromArray<QUAnswerModel>(parse(R"([{"title": "q1"}, {"title": "q2"}])").asArray());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]->title, "q2");

    core::testkit::TempHome home;
    // Resource lookups go to the temporary folder until the path is reset at the end of the test.
    core::Bundle::setResourcePathForTesting(home.path());
    ASSERT_TRUE(core::files::writeAtomically(home.path() + "/server.json", std::string_view(R"({"status": 1, "url": "u"})")));
    auto server = core::make<NXServerModel>();
    server->reloadModelWithPath("server.json");
    EXPECT_EQ(server->url, "u");
    // files::read fails, so reloadModelWithPath returns before any fill and the model keeps status
    // 1.
    server->reloadModelWithPath("missing.json"); // unreadable: unchanged
    EXPECT_EQ(server->status, 1);
    core::Bundle::setResourcePathForTesting(std::nullopt);
}
