#include "network/NXModel.h"

#include "platform/core/ProcessInfo.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/TextConversions.h"

#include <exception>
#include <stdexcept>

namespace network {

using core::Value;

namespace detail {

std::optional<std::string> readText(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

// A scalar becomes the integer its text starts with, as key-value coding converts it.
std::optional<std::int64_t> readInteger(const Value& v) {
    if (!v.isString() && !v.isNumber() && !v.isBool()) return std::nullopt;
    return core::longLongValue(v);
}

std::optional<core::Dictionary> readDictionary(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    return v.asDictionary();
}

std::optional<core::Array> readArray(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    return v.asArray();
}

std::optional<std::vector<std::string>> readTexts(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v.asArray()) {
        if (!e.isString()) return std::nullopt;
        out.push_back(e.asString());
    }
    return out;
}

} // namespace detail

const PropertyTable::Property* PropertyTable::find(std::string_view name) const {
    for (const auto& p : properties_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

core::Dictionary& NXModel::sharedNXModelClassDefault() {
    static auto* map = new core::Dictionary; // lives for the whole process
    return *map;
}

const PropertyTable& NXModel::properties() const {
    static const PropertyTable none;
    return none;
}

std::optional<Value> NXModel::valueForKey(std::string_view name) const {
    const auto* p = properties().find(name);
    if (!p) return std::nullopt;
    return p->get(*this);
}

namespace {

const char* orNull(const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; }

std::optional<std::string> lookup(const std::string& first, const std::string& second) {
    const auto& map = NXModel::sharedNXModelClassDefault();
    for (const auto* key : {&first, &second}) {
        if (const Value* v = map.find(*key); v && v->isString()) return v->asString();
    }
    return std::nullopt;
}

// A scalar's text form, as it reaches a property. A JSON null is the empty text rather than its
// description "<null>", which would otherwise show on screen (as a title, or a failure message).
std::string textForm(const Value& value) { return value.isNull() ? std::string() : core::description(value); }

// One answer's fill, nested models included, makes at most kMaxModelsPerFill models: an object
// past them is left without one, and the fill says once at its end how many were. Each model
// costs a few hundred bytes beside the 40 of its parsed value, so a list of a million {} (3 MB
// of text) took 340 MB; the bound leaves room for 100,000 groups of one tag each.
// What it says about the answer's keys (a key no property takes, a class that does not exist,
// elements that are not objects) is said for its first kKeyLinesPerFill keys; the rest are
// counted in one line at the end. An answer of 690,000 unknown keys wrote 690,000 lines.
constexpr std::size_t kKeyLinesPerFill = 20;
struct Fill {
    int depth = 0;
    std::size_t linesLeft = 0;
    std::size_t linesHeld = 0;
    std::size_t modelsLeft = 0;
    std::size_t modelsHeld = 0;
};
thread_local Fill fill;

void logKey(const std::string& line) {
    if (fill.depth > 0 && fill.linesLeft == 0) {
        ++fill.linesHeld;
        return;
    }
    if (fill.depth > 0) --fill.linesLeft;
    core::log(line);
}

// Whether the fill may make one more model (and counts it).
bool mayMakeModel() {
    if (fill.depth == 0) return true;
    if (fill.modelsLeft == 0) {
        ++fill.modelsHeld;
        return false;
    }
    --fill.modelsLeft;
    return true;
}

// A new model of the named class, or nullptr when no such model class exists.
std::shared_ptr<NXModel> createModel(const std::optional<std::string>& className) {
    if (!className) return nullptr;
    return std::dynamic_pointer_cast<NXModel>(core::ClassRegistry::create(*className));
}

} // namespace

void NXModel::reloadModel(const std::optional<Value>& json) {
    if (!json) return;
    if (const auto* d = json->dictionary()) reloadModel(*d);
}

void NXModel::reloadModel(const core::Dictionary& json) {
    struct Scope {
        const NXModel& model;
        explicit Scope(const NXModel& m) : model(m) {
            if (fill.depth++ == 0) fill = {1, kKeyLinesPerFill, 0, kMaxModelsPerFill, 0};
        }
        ~Scope() {
            if (--fill.depth > 0) return;
            const std::string name = "模型「" + std::string(model.className()) + "」";
            if (fill.modelsHeld > 0)
                core::log(name + "：" + std::to_string(fill.modelsHeld) + " 个对象超出每次 " +
                          std::to_string(kMaxModelsPerFill) + " 个模型的上限，未建模型");
            if (fill.linesHeld > 0) core::log(name + "：另有 " + std::to_string(fill.linesHeld) + " 条关于字段的记录未写出");
        }
    } scope(*this);
    for (const auto& [key, value] : json) {
        try {
            fillKey(key, value);
        } catch (const std::exception& e) {
            logKey(e.what());
        }
    }
}

void NXModel::setChecked(const std::string& property, const Value& value) {
    setChecked(properties().find(property), property, value);
}

void NXModel::setChecked(const PropertyTable::Property* p, const std::string& property, const Value& value) {
    if (!p) {
        throw std::runtime_error("[<" + std::string(className()) + "> setValue:forUndefinedKey:]: this class is not key "
                                 "value coding-compliant for the key " + property + ".");
    }
    if (!p->set(*this, value)) {
        logKey("模型「" + std::string(className()) + "」缺少字段：" + property);
    }
}

void NXModel::fillKey(const std::string& key, const Value& value) {
    // Built only for nested values: scalars, the most of what arrives, need no class.
    auto fullKey = [&] { return std::string(className()) + "." + key; };

    if (const auto* elements = value.array()) {
        auto cls = lookup(fullKey(), key);
        core::Array list;
        if (!cls) {
            list = *elements;
        } else if (*cls == "NSString") {
            list.reserve(elements->size());
            for (const auto& element : *elements) list.push_back(Value(textForm(element)));
        } else if (auto create = core::ClassRegistry::factory(*cls)) {
            // One factory for every element. (Without one, the class does not exist and its
            // elements are dropped without a message.)
            // Only an object becomes a model: any other element is left out, said once for
            // the list with how many there were.
            std::size_t notObjects = 0;
            for (const auto& element : *elements) notObjects += !element.isDictionary();
            list.reserve(elements->size() - notObjects);
            for (const auto& element : *elements) {
                const auto* members = element.dictionary();
                if (!members || !mayMakeModel()) continue;
                auto object = create();
                // An element whose class is not a model is dropped without a message.
                if (!object || !core::isKindOf<NXModel>(*object)) continue;
                auto model = std::static_pointer_cast<NXModel>(std::move(object));
                model->reloadModel(*members);
                list.push_back(Value(std::move(model)));
            }
            if (notObjects > 0) {
                logKey("模型「" + std::string(className()) + "」的列表" + core::logValue(key) + "中有 " +
                       std::to_string(notObjects) + " 个元素不是对象，未建模型");
            }
        }
        if (const auto* p = properties().find(key)) {
            setChecked(p, key, Value(std::move(list)));
        } else {
            logKey("类【" + std::string(orNull(cls)) + "】不存在[" + core::logValue(key) + "]");
        }
        return;
    }

    static const std::string idProperty = "Id"; // the property a JSON "id" fills
    const std::string& property = key == "id" ? idProperty : key;

    if (const auto* members = value.dictionary()) {
        auto cls = lookup(key, fullKey());
        if (!cls) logKey("缺少类:" + core::logValue(key));
        auto model = cls && mayMakeModel() ? createModel(cls) : nullptr;
        if (model) {
            model->reloadModel(*members);
            setChecked(property, Value(model));
        } else if (hasProperty(property)) {
            setChecked(property, value);
        } else {
            logKey("不存在" + core::logValue(key));
        }
        return;
    }

    if (const auto* p = properties().find(property)) {
        // A text is its own text form; it reaches the property without another copy.
        setChecked(p, property, value.isString() ? value : Value(textForm(value)));
    } else {
        logKey("模型「" + std::string(className()) + "」缺少字段：" + core::logValue(key));
    }
}

std::optional<Value> NXModel::dictionaryWithJsonString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto parsed = core::json::read(*text, core::json::MutableContainers);
    if (!parsed) {
        core::log("json解析失败：" + parsed.error().description);
        return std::nullopt;
    }
    return std::move(*parsed);
}

void NXModel::reloadModelWithPath(const std::string& fileName) {
    auto bytes = core::files::read(core::Bundle::resourcePath() + "/" + fileName);
    if (!bytes) return;
    reloadModel(dictionaryWithJsonString(std::string(bytes->begin(), bytes->end())));
}

} // namespace network
