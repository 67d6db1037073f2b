/*
 * Sends the app's signed POST requests and routes their JSON answers. request signs the
 * parameters, joins NXServer's base URL with the path and counts itself in the loading overlay.
 * Every answer then passes through handleAnswer, which picks one of four routes and ends that
 * request's share of the overlay. A service request that fails in transport calls fetchServer.
 * fetchServer asks the server switch, with its own salt and manager, which base URL to use, stores
 * a usable one, records the server status and offers to quit when that status is not 1. The
 * singleton and both managers are built on first use and never freed.
 */
#include "network/MWNetwork.h"

#include "ui/NXAlertController.h"
#include "Tools/LoadingView/LoadingView.h"
#include "network/MWUUID.h"
#include "network/NXServer.h"
#include "network/NXUserDefault.h"
#include "network/RequestLog.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/TextConversions.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Window.h"
#include "ui/HUDIndicator.h"
#include "ui/c.h"

#include <atomic>
#include <cstdlib>

#ifndef QUILLORA_API_BASE_URL
#error "QUILLORA_API_BASE_URL must be defined by the build"
#endif

namespace network {

namespace {

// The answer's "status" read as the service means it: its text form's leading number, so 1, "1"
// and true all count as 1.
std::int32_t statusOf(const core::Dictionary& answer) {
    const core::Value* status = answer.find("status");
    // A missing "status" reads as 0, so such an answer is refused.
    return status ? core::intValue(core::description(*status)) : 0;
}

// Used only as the label logIfFailed receives for answers from the server switch.
constexpr const char* kSwitchPath = "/index.php/Index/Index/index";

const core::Dictionary* dataOf(const core::Dictionary& answer) {
    const core::Value* data = answer.find("data");
    // Null when "data" is missing or is not an object, so callers cannot tell these two cases
    // apart.
    return data ? data->dictionary() : nullptr;
}

// The switch hands out the base URL of every later request, so only an absolute http(s) URL
// with a host, short enough for a request's first line, is taken.
bool isUsableBaseURL(const std::string& text) {
    // The length is checked before parsing, so an overlong text is never parsed.
    if (text.size() > MWNetwork::kMaxServerURLLength) return false;
    auto url = net::URL::parse(text);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) return false;
    const std::string& scheme = *url->scheme();
    return scheme == "http" || scheme == "https";
}

// The answer's "rbac_status" stored as "active_pas" (its absence clears the setting), unless it
// is not a status: past kMaxActivePasLength, or a list or object.
void storeActivePas(const core::Dictionary& answer) {
    const core::Value* rbac = answer.find("rbac_status");
    std::optional<std::string> text;
    // No "rbac_status" at all stores an empty string, which clears the setting.
    if (!rbac) text = std::string();
    else if (rbac->isString()) {
        if (rbac->asString().size() <= MWNetwork::kMaxActivePasLength) text = rbac->asString();
    } else if (!rbac->isArray() && !rbac->isDictionary()) text = core::description(*rbac);
    // The limit is checked again because the text form of a non-string value can also be long.
    if (text && text->size() <= MWNetwork::kMaxActivePasLength) {
        NXUserDefault::shared().setValue(core::Value(std::move(*text)), "active_pas");
        return;
    }
    // The exchange makes the first rejection in the process log and every later one stay silent,
    // across threads.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        core::log("rbac_status is not stored: not a status of at most " + std::to_string(MWNetwork::kMaxActivePasLength) +
                  " bytes");
    }
}

} // namespace

const std::shared_ptr<http::SessionManager>& serviceManager() {
    // Allocated on the heap and never deleted, so the manager outlives static destruction at exit.
    static auto* manager = new std::shared_ptr<http::SessionManager>(MWNetwork::makeServiceManager());
    return *manager;
}

const std::shared_ptr<http::SessionManager>& serverSwitchManager() {
    static auto* manager = new std::shared_ptr<http::SessionManager>(MWNetwork::makeSessionConfiguration());
    return *manager;
}

std::shared_ptr<MWNetwork> MWNetwork::shared() {
    static auto* instance = new std::shared_ptr<MWNetwork>(core::make<MWNetwork>());
    return *instance;
}

// The base URL comes from the build; a build without it stops at the #error above.
MWNetwork::MWNetwork() : our_serverURL(QUILLORA_API_BASE_URL), serverURL("https://open.example.invalid/") {}

void MWNetwork::init() {
    core::Object::init();
    // beginShowing and endShowing use loadingView_ without checking it, so it must exist before
    // the first request.
    loadingView_ = core::make<kit::LoadingView>(gfx::Rect{});
}

std::function<void(int)>& MWNetwork::exitProcess() {
    // Returned by reference, so a caller can assign a different function in place of std::exit.
    static auto* exit = new std::function<void(int)>([](int status) { std::exit(status); });
    return *exit;
}

net::HTTPHeaders MWNetwork::defaultHeaders() {
    auto info = core::Bundle::infoDictionary();
    // With no info dictionary or no short version, the "version" header is sent empty.
    const core::Value* version = info ? info->find(core::Bundle::kShortVersion) : nullptr;
    return net::HTTPHeaders{{"Accept", "application/json"},
                            {"version", version ? core::description(*version) : std::string()},
                            {"deviceid", MWUUID::getUUID()},
                            {"platformtype", "2"},
                            {"channel", "1000"}};
}

std::shared_ptr<http::SessionManager> MWNetwork::makeSessionConfiguration() {
    auto configuration = net::URLSessionConfiguration::defaultConfiguration();
    configuration.httpAdditionalHeaders = http::SessionManager::defaultHTTPHeaders();
    // Only the switch has a per-request time-out; both managers share the body limit and differ in
    // deadline.
    configuration.timeoutIntervalForRequest = 4.0;
    configuration.timeoutIntervalForResource = kSwitchDeadline;
    configuration.maximumBodyLength = kMaximumBodyLength;
    return http::SessionManager::create(configuration, http::SessionDelegate::create());
}

std::shared_ptr<http::SessionManager> MWNetwork::makeServiceManager() {
    auto configuration = net::URLSessionConfiguration::defaultConfiguration();
    configuration.httpAdditionalHeaders = http::SessionManager::defaultHTTPHeaders();
    configuration.timeoutIntervalForResource = kRequestDeadline;
    configuration.maximumBodyLength = kMaximumBodyLength;
    return http::SessionManager::create(configuration, http::SessionDelegate::create());
}

core::Dictionary MWNetwork::signParameters(const core::Dictionary& params, const std::string& salt) const {
    core::Dictionary signedParams = params;
    std::string timestamp = MWUUID::GETCurrentTimestamp();
    // An empty timestamp removes any "random_time" the caller passed, so no stale value gets
    // signed.
    if (timestamp.empty()) {
        signedParams.erase("random_time");
    } else {
        signedParams.set("random_time", timestamp);
    }
    // The sign is computed after "random_time" is set, so the timestamp is part of the signed
    // text.
    signedParams.set("sign", MWUUID::CreateMD5SignForPayWithDict(signedParams, salt));
    return signedParams;
}

void MWNetwork::beginShowing(bool showLoading) {
    // The overlay appears only when the count goes from 0 to 1. If a request without loading is in
    // flight (count 1), a second request with loading only raises the count to 2 and shows
    // nothing.
    if (showTimes == 0 && showLoading) {
        if (auto window = kit::c::window()) window->addSubview(loadingView_);
        loadingView_->loadingView()->startIndicator();
    }
    ++showTimes;
}

void MWNetwork::endShowing() {
    // Runs once per beginShowing, and the teardown is called when the count hits 0 whether or not
    // the overlay was ever shown.
    if (--showTimes == 0) {
        loadingView_->loadingView()->stopIndicator();
        loadingView_->removeFromSuperview();
    }
}

void MWNetwork::request(const std::string& path, const core::Dictionary& params, const std::shared_ptr<NXModel>& model,
                        bool showError, bool showLoading, Success success, Failure failure) {
    beginShowing(showLoading);
    // An empty salt makes the signer fall back to its default salt.
    core::Dictionary signedParams = signParameters(params, "");
    // The base and the path are joined as they are; no URL at all (status 1 without a stored base)
    // fails like a transport failure.
    std::string url = NXServer::shared()->getUrl().value_or("") + path;
    // The closure holds self, so the client lives until the answer arrives.
    auto self = std::static_pointer_cast<MWNetwork>(shared_from_this());
    serviceManager()
        ->request(url, http::HTTPMethod::post, signedParams, http::URLEncoding::default_(), defaultHeaders())
        ->responseJSON([self, path, model, showError, success, failure](const http::DataResponse<core::Value>& response) {
            logIfFailed(path, response);
            self->handleAnswer(response, {
                .transportFailure = [&] {
                    if (failure) failure(core::make<MWModel>(), core::Dictionary());
                    // A transport failure also asks the switch again for a base URL, with nothing
                    // to do afterwards.
                    self->fetchServer([] {});
                },
                .notAnObject = [&] {
                    if (failure) failure(core::make<MWModel>(), core::Dictionary());
                },
                .refused = [&](const core::Dictionary& answer) {
                    auto envelope = core::make<MWModel>();
                    envelope->reloadModel(answer);
                    if (failure) failure(envelope, answer);
                    // The refusal's message is shown only when the caller asked for errors to be
                    // shown.
                    if (showError) kit::HUDIndicator::showInfoWithMessage(envelope->message);
                },
                .accepted = [&](const core::Dictionary& answer) {
                    // "active_pas" is updated only from accepted answers.
                    storeActivePas(answer);
                    // An answer without "data" still reloads the model, with an empty value.
                    if (model) model->reloadModel(std::optional<core::Value>(answer.find("data") ? *answer.find("data") : core::Value()));
                    if (success) success(model, answer);
                },
            });
        });
}

void MWNetwork::handleAnswer(const http::DataResponse<core::Value>& response, const AnswerRoutes& routes) {
    if (!response.result().isSuccess()) {
        routes.transportFailure();
    } else if (const core::Dictionary* answer = response.result().value()->dictionary()) {
        if (statusOf(*answer) != 1) {
            routes.refused(*answer);
        } else {
            routes.accepted(*answer);
        }
    } else {
        routes.notAnObject();
    }
    // Reached on every route, so each request ends exactly its own share of the overlay.
    endShowing();
}

void MWNetwork::fetchServer(Completion completion) {
    auto model = core::make<NXServerModel>();
    // The switch is told which app is asking through NXServer's current name.
    core::Dictionary params{{"asname", NXServer::shared()->getAsName()}};
    auto self = std::static_pointer_cast<MWNetwork>(shared_from_this());
    requestServerSwitch(
        params, model,
        [self, model, completion](const std::shared_ptr<NXModel>&, const core::Dictionary& answer) {
            self->applyServerAnswer(model, answer, completion);
        },
        [self, completion](const std::shared_ptr<MWModel>&, const core::Dictionary&) { self->networkUnavailableNotice(completion); },
        [self, completion] { self->networkUnavailableNotice(completion); });
}

void MWNetwork::requestServerSwitch(const core::Dictionary& params, const std::shared_ptr<NXServerModel>& model, Success onSuccess,
                                    Failure onFailure, Completion onTransportFailure) {
    // The switch always shows the overlay, unlike request, where the caller chooses.
    beginShowing(true);
    // Signed with the switch's own salt, not the default used by request.
    core::Dictionary signedParams = signParameters(params, kSwitchSalt);
    auto self = std::static_pointer_cast<MWNetwork>(shared_from_this());
    serverSwitchManager()
        ->request(NXServer::shared()->getChangeUrl(), http::HTTPMethod::post, signedParams, http::URLEncoding::default_(),
                  defaultHeaders())
        ->responseJSON([self, model, onSuccess, onFailure, onTransportFailure](const http::DataResponse<core::Value>& response) {
            logIfFailed(kSwitchPath, response);
            auto refuse = [&](const core::Dictionary& answer) {
                auto envelope = core::make<MWModel>();
                // Only the answer's data object fills the envelope; an answer without one gives an
                // empty envelope.
                if (const core::Dictionary* data = dataOf(answer)) envelope->reloadModel(*data);
                onFailure(envelope, answer);
            };
            self->handleAnswer(response, {
                .transportFailure = [&] { onTransportFailure(); },
                // Valid JSON that is not an object says nothing about the server: without this
                // the home page would wait for the switch for ever.
                .notAnObject = [&] { onFailure(core::make<MWModel>(), core::Dictionary()); },
                .refused = refuse,
                .accepted = [&](const core::Dictionary& answer) {
                    // A success without its data object cannot say which server to use: it
                    // counts as a failure of the switch rather than blocking every request.
                    const core::Dictionary* data = dataOf(answer);
                    // Returns the refusal route, so onSuccess is not called and the model is left
                    // unchanged.
                    if (!data) return refuse(answer);
                    model->reloadModel(*data);
                    onSuccess(model, answer);
                },
            });
        });
}

void MWNetwork::applyServerAnswer(const std::shared_ptr<NXServerModel>& model, const core::Dictionary& answer,
                                  const Completion& completion) {
    if (const core::Dictionary* data = dataOf(answer)) model->reloadModel(*data);
    // A missing or unusable URL leaves the base URL stored before in place.
    if (!model->url.empty() && isUsableBaseURL(model->url)) NXServer::shared()->setDefaultUrl(model->url);
    if (model->status != 1) {
        // The alert offers two buttons; choosing index 1 ends the process with status 0 through
        // exitProcess, and the other just closes the alert.
        kit::NXAlertController::show({"取消", "确定"},
                                     [](long index) {
                                         if (index == 1) exitProcess()(0);
                                     },
                                     model->message.substr(0, core::utf16::utf8Offset(model->message, kMaxQuitMessageLength)),
                                     nullptr, "提示", 1);
    }
    // The status is stored whatever it is, and the completion still runs after the alert.
    NXServer::shared()->setServerStatus(model->status);
    if (completion) completion();
}

void MWNetwork::networkUnavailableNotice(const Completion& completion) {
    kit::HUDIndicator::showInfoWithMessage(std::string(kNetworkUnavailable));
    // With the switch unreachable, the server is recorded as usable (status 1) and the completion
    // runs as it would on success.
    NXServer::shared()->setServerStatus(1);
    if (completion) completion();
}

} // namespace network
