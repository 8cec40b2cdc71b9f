// The real listener driven through COM fakes: each set-up step failing in turn, scripted
// events and time-outs, failed waits and the subscription made anew, the stop flag, and
// every interface released exactly as often as it was handed out.
#include "keywatch/event-listener-win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/com-fake-win.h"

namespace {

using orvo::testing::FakeCom;

// Drives RunEventListenerOn through a FakePlatform that World wires to a fake locator, services
// and event enumerator, so the listener's COM set-up, waits and teardown are scripted and
// recorded. The enumerator replays a script of Next results and sets the platform's stop flag once
// the script runs out; this ends each run on one thread unless Pause is told to really sleep.
// FakeCom's refs and releases counters let each test check that every interface handed out is
// released once. The platform's call list checks the order of set-up, recovery pauses and
// teardown. StartListenerThread is tested separately with real threads and its settle event.
#define NOT_USED(...) \
  override { return E_NOTIMPL; }

// Event object whose Get hands back one fixed VARIANT, or fails with getResult_ before touching
// the output; every other IWbemClassObject method answers E_NOTIMPL.
class FakeEvent final : public FakeCom<IWbemClassObject> {
public:
  explicit FakeEvent(VARIANT value, HRESULT getResult = S_OK) : value_(value), getResult_(getResult) {}
  // Records how it was asked before anything else, so a failing Get still shows the name, the
  // flags and the variant's prior state.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* out, CIMTYPE* type, LONG* flavour) override {
    askedName = name ? name : L"(null)";
    askedFlags = flags;
    askedTypeOrFlavour = type != nullptr || flavour != nullptr;
    variantWasEmpty = V_VT(out) == VT_EMPTY;
    if (FAILED(getResult_)) return getResult_;
    *out = value_;
    return S_OK;
  }
  // The start values are the opposite of what a correct read leaves, so an event that is never
  // read fails every check on them.
  std::wstring askedName;
  LONG askedFlags = -1;
  bool askedTypeOrFlavour = true;
  bool variantWasEmpty = false;
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) NOT_USED()
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) NOT_USED()
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) NOT_USED()
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) NOT_USED()
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) NOT_USED()
  HRESULT STDMETHODCALLTYPE EndEnumeration() NOT_USED()
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) NOT_USED()
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) NOT_USED()
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) NOT_USED()
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) NOT_USED()
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) NOT_USED()
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) NOT_USED()
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() NOT_USED()
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) NOT_USED()

private:
  VARIANT value_;
  HRESULT getResult_;
};

// Builds a VT_I4 VARIANT, the event ID shape most scripts use.
VARIANT Int32(LONG value) {
  VARIANT v;
  ::VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// One scripted result of IEnumWbemClassObject::Next.
struct Step {
  HRESULT result;
  FakeEvent* event;  // handed out when not null
};

// Event enumerator that replays a script of Next results; once the script runs out, it sets the
// stop flag World points it at, so the listener's next look at the flag ends the run.
class FakeEnum final : public FakeCom<IEnumWbemClassObject> {
public:
  std::deque<Step> script;
  std::vector<std::pair<LONG, ULONG>> calls;  // time-out, count
  std::atomic<bool>* stopWhenEmpty = nullptr;
  HRESULT failForGood = S_OK;  // when set, every wait fails with it and the script is ignored
  // Every call is logged with its time-out and count before the result is decided, even when
  // failForGood is set.
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    calls.emplace_back(timeout, count);
    *returned = 0;
    if (FAILED(failForGood)) return failForGood;
    if (script.empty()) {
      *stopWhenEmpty = true;
      // An exhausted script both stops the run and reports a time-out, which the listener treats
      // as an ordinary empty pass.
      return WBEM_S_TIMEDOUT;
    }
    const Step step = script.front();
    script.pop_front();
    if (step.event) {
      *objects = step.event;
      *returned = 1;
    }
    // Stopping as the last step is taken makes the number of Next calls equal the number of steps,
    // as the six-step test checks.
    if (script.empty()) *stopWhenEmpty = true;
    return step.result;
  }
  HRESULT STDMETHODCALLTYPE Reset() NOT_USED()
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) NOT_USED()
};

// Services that hand out the one FakeEnum for each successful notification query and record the
// query's arguments; queries counts the hand-outs that must each be released.
class FakeServices final : public FakeCom<IWbemServices> {
public:
  HRESULT queryResult = S_OK;
  FakeEnum* events = nullptr;
  int queries = 0;  // enumerators handed out
  std::wstring language, query;
  LONG flags = 0;
  // Starts true, so a query that is never made fails the null-context check.
  bool context = true;
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR lang, const BSTR text, LONG f, IWbemContext* ctx,
                                                  IEnumWbemClassObject** out) override {
    language = lang ? lang : L"";
    query = text ? text : L"";
    flags = f;
    context = ctx != nullptr;
    // A failed query hands out nothing and is not counted.
    if (FAILED(queryResult)) return queryResult;
    *out = events;
    ++queries;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) NOT_USED()
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) NOT_USED()
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
      NOT_USED()
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                       IWbemClassObject**, IWbemCallResult**) NOT_USED()
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                            IWbemObjectSink*) NOT_USED()
};

// Locator whose ConnectServer hands out the one FakeServices. The first connection uses
// connectResult; later ones take laterConnects in order, then fall back to connectResult.
class FakeLocator final : public FakeCom<IWbemLocator> {
public:
  HRESULT connectResult = S_OK;
  std::deque<HRESULT> laterConnects;  // results of the connections after the first, in order
  int connects = 0;                   // services handed out
  FakeServices* services = nullptr;
  std::wstring space;
  // Starts true, so a connection that is never made fails the check.
  bool anyOther = true;
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password, const BSTR locale,
                                          LONG securityFlags, const BSTR authority, IWbemContext* ctx,
                                          IWbemServices** out) override {
    space = resource ? resource : L"";
    // True if any argument besides the namespace is non-null or non-zero.
    anyOther = user || password || locale || securityFlags || authority || ctx;
    HRESULT result = connectResult;
    // Only a connection after a successful one reads laterConnects, because connects counts only
    // successes; a failed first connect never uses it.
    if (connects > 0 && !laterConnects.empty()) {
      result = laterConnects.front();
      laterConnects.pop_front();
    }
    if (FAILED(result)) return result;
    *out = services;
    ++connects;
    return S_OK;
  }
};

#undef NOT_USED

// Platform fake that records each step's name in calls, in the order made. It has per-step results
// to inject failures and the stop flag the enumerator sets, plus what StartListenerThread needs: a
// settle event and a delay inside security.
class FakePlatform final : public ListenerPlatform {
public:
  HRESULT initResult = S_OK, securityResult = S_OK, locatorResult = S_OK, blanketResult = S_OK;
  FakeLocator* locator = nullptr;
  std::atomic<bool> stop{false};
  bool realPauses = false;  // Pause sleeps, for a listener on its own thread
  int locators = 0;         // locators handed out
  std::vector<std::string> calls;
  std::vector<std::uint32_t> forwarded;
  std::vector<std::string> lines;
  IWbemServices* blanketOn = nullptr;
  // Reference counts seen when each event was forwarded (the event must still be alive).
  std::vector<long> eventAliveAtForward;
  FakeEvent* current = nullptr;
  // SecuritySettled: how often, and how many calls had been made at that moment.
  int settled = 0;
  std::size_t settledAfter = 0;
  DWORD securityDelayMs = 0;
  HANDLE settledEvent = nullptr;  // owned, as the real thread entry owns its event
  std::atomic<bool>* securityDone = nullptr;

  HRESULT InitializeCom() override {
    calls.push_back("init");
    return initResult;
  }
  HRESULT InitializeSecurity() override {
    calls.push_back("security");
    // The delay comes before securityDone is set, so a starter that returned early would still see
    // it false.
    if (securityDelayMs) ::Sleep(securityDelayMs);
    if (securityDone) securityDone->store(true);
    return securityResult;
  }
  void SecuritySettled() override {
    ++settled;
    // calls.size() at this point tells which steps came before the release: 1 after a failed init,
    // 2 after security.
    settledAfter = calls.size();
    // The event is signalled and closed once and the field is cleared, so a second settle touches
    // no handle.
    if (settledEvent) {
      ::SetEvent(settledEvent);
      ::CloseHandle(settledEvent);
      settledEvent = nullptr;
    }
  }
  HRESULT CreateLocator(IWbemLocator** out) override {
    calls.push_back("locator");
    if (FAILED(locatorResult)) return locatorResult;
    *out = locator;
    ++locators;
    return S_OK;
  }
  HRESULT SetProxyBlanket(IWbemServices* services) override {
    calls.push_back("blanket");
    blanketOn = services;
    return blanketResult;
  }
  void UninitializeCom() override { calls.push_back("uninit"); }
  bool StopRequested() override { return stop.load(); }
  void ForwardEvent(std::uint32_t id) override {
    calls.push_back("forward " + std::to_string(id));
    forwarded.push_back(id);
  }
  void WriteConsoleLine(const std::string& line) override { lines.push_back(line); }
  // Each pause lands in both calls and pauses; it sleeps only with realPauses, so scripted runs
  // take no time.
  void Pause(DWORD ms) override {
    calls.push_back("pause " + std::to_string(ms));
    pauses.push_back(ms);
    if (realPauses) ::Sleep(ms);
  }
  std::vector<DWORD> pauses;
};

// Wires the fakes to one another, and points the enumerator at the platform's stop flag so a spent
// script ends the run. The fakes live on the test's stack, so every pointer handed out stays valid
// for the whole run.
struct World {
  FakeEnum events;
  FakeServices services;
  FakeLocator locator;
  FakePlatform platform;
  World() {
    services.events = &events;
    locator.services = &services;
    platform.locator = &locator;
    events.stopWhenEmpty = &platform.stop;
  }
};

using Calls = std::vector<std::string>;

// Each row fails one set-up step. It checks the exit code 1, how far the calls got, and that the
// objects handed out before the failure are released.
TEST(Listener, EachSetupStepFailingReleasesWhatItHadAndEndsWith1) {
  // One failure code serves every step; its formatting appears in the console line expected below.
  const HRESULT kFail = static_cast<HRESULT>(0x80041010);
  const struct {
    const char* name;
    int failing;  // 1 init .. 6 subscription
    Calls calls;
    int locatorReleases, servicesReleases;
  } rows[] = {
      {"COM initialisation", 1, {"init"}, 0, 0},
      {"security", 2, {"init", "security", "uninit"}, 0, 0},
      {"locator", 3, {"init", "security", "locator", "uninit"}, 0, 0},
      {"connection", 4, {"init", "security", "locator", "uninit"}, 1, 0},
      {"blanket", 5, {"init", "security", "locator", "blanket", "uninit"}, 1, 1},
      {"subscription", 6, {"init", "security", "locator", "blanket", "uninit"}, 1, 1},
  };
  for (const auto& row : rows) {
    World w;
    // Only the failing step gets kFail; every step before and after it answers S_OK.
    w.platform.initResult = row.failing == 1 ? kFail : S_OK;
    w.platform.securityResult = row.failing == 2 ? kFail : S_OK;
    w.platform.locatorResult = row.failing == 3 ? kFail : S_OK;
    w.locator.connectResult = row.failing == 4 ? kFail : S_OK;
    w.platform.blanketResult = row.failing == 5 ? kFail : S_OK;
    w.services.queryResult = row.failing == 6 ? kFail : S_OK;
    const DWORD exitCode = RunEventListenerOn(w.platform);
    EXPECT_EQ(exitCode, 1u) << row.name;
    // A failure after COM came up ends with uninit; the init failure has nothing to undo.
    EXPECT_EQ(w.platform.calls, row.calls) << row.name;
    // The locator is released once it existed (rows 4 to 6), and the services once ConnectServer
    // had succeeded (rows 5 and 6); the enumerator is never handed out.
    EXPECT_EQ(w.locator.releases, row.locatorReleases) << row.name;
    EXPECT_EQ(w.services.releases, row.servicesReleases) << row.name;
    EXPECT_EQ(w.events.releases, 0) << row.name;
    EXPECT_TRUE(w.platform.forwarded.empty()) << row.name;
    EXPECT_EQ(w.platform.settled, 1) << row.name << ": a waiting window thread is always released";
    // settledAfter 1 is just after init and 2 just after security, so the window thread is
    // released before the locator is even asked for.
    EXPECT_EQ(w.platform.settledAfter, row.failing == 1 ? 1u : 2u) << row.name << ": released right after security";
    if (row.failing == 1) {
      ASSERT_EQ(w.platform.lines.size(), 1u) << row.name;
      EXPECT_EQ(w.platform.lines[0], "Failed to initialize COM library. Error code = 0x80041010\n");
    } else {
      EXPECT_TRUE(w.platform.lines.empty()) << row.name << ": only a failed COM initialisation is reported";
    }
  }
}

// The code is printed in lower-case hex with no padding: 0x1ab, not 0x000001ab.
TEST(Listener, ConsoleLineIsLowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(ComFailureLine(static_cast<HRESULT>(0x8001010E)),
            "Failed to initialize COM library. Error code = 0x8001010e\n");
  EXPECT_EQ(ComFailureLine(static_cast<HRESULT>(0x80004005)),
            "Failed to initialize COM library. Error code = 0x80004005\n");
  EXPECT_EQ(ComFailureLine(static_cast<HRESULT>(0x1ab)), "Failed to initialize COM library. Error code = 0x1ab\n");
}

// With stop already set, the listener completes set-up, never waits, and tears down.
TEST(Listener, SetupPassesTheExpectedArguments) {
  World w;
  w.platform.stop = true;
  EXPECT_EQ(RunEventListenerOn(w.platform), 0u);
  EXPECT_EQ(w.locator.space, L"ROOT\\WMI");
  EXPECT_FALSE(w.locator.anyOther) << "user, password, locale, flags, authority and context are all empty";
  EXPECT_EQ(w.platform.blanketOn, &w.services);
  EXPECT_EQ(w.services.language, L"WQL");
  EXPECT_EQ(w.services.query, L"SELECT * FROM kroBEvnt");
  EXPECT_EQ(w.services.flags, 0x30);
  EXPECT_FALSE(w.services.context);
  EXPECT_TRUE(w.events.calls.empty()) << "a stop before the first pass waits for nothing";
  EXPECT_EQ(w.platform.calls, (Calls{"init", "security", "locator", "blanket", "uninit"}));
  // Each of the three objects, handed out once, is released once.
  EXPECT_EQ(w.events.releases, 1);
  EXPECT_EQ(w.services.releases, 1);
  EXPECT_EQ(w.locator.releases, 1);
}

// Time-outs between events forward nothing; each delivered event is forwarded in script order and
// released.
TEST(Listener, EventsAreForwardedInOrderAndEachIsReleased) {
  World w;
  // big has the top bit set: stored in a signed LONG, it must still arrive as the same 32 bits,
  // 0xC1010001.
  FakeEvent four(Int32(4)), two(Int32(2)), seven(Int32(7)), big(Int32(static_cast<LONG>(0xC1010001)));
  w.events.script = {{WBEM_S_TIMEDOUT, nullptr}, {S_OK, &four}, {S_OK, &two}, {WBEM_S_TIMEDOUT, nullptr},
                     {S_OK, &seven},           {S_OK, &big}};
  EXPECT_EQ(RunEventListenerOn(w.platform), 0u);
  EXPECT_EQ(w.platform.forwarded, (std::vector<std::uint32_t>{4, 2, 7, 0xC1010001}));
  for (FakeEvent* e : {&four, &two, &seven, &big}) {
    EXPECT_EQ(e->releases, 1) << "event " << e;
    EXPECT_EQ(e->refs, 0);
    EXPECT_EQ(e->askedName, L"EventID");
    EXPECT_EQ(e->askedFlags, 0);
    EXPECT_FALSE(e->askedTypeOrFlavour);
    EXPECT_TRUE(e->variantWasEmpty) << "the variant is cleared before each read";
  }
  for (const auto& call : w.events.calls) {
    // Each wait asks for one object with a 1000 ms time-out.
    EXPECT_EQ(call.first, 1000);
    EXPECT_EQ(call.second, 1u);
  }
  // Six steps give six waits: the stop set by the last step is seen before a seventh.
  EXPECT_EQ(w.events.calls.size(), 6u) << "the stop flag is looked at once per pass";
  EXPECT_EQ(w.events.refs, 0);
  EXPECT_EQ(w.services.refs, 0);
  EXPECT_EQ(w.locator.refs, 0);
  EXPECT_EQ(w.platform.calls.back(), "uninit");
}

// Results that carry no usable ID are skipped without forwarding anything and without a busy loop.
TEST(Listener, OddResultsOfTheWaitNeitherReadNorSpin) {
  World w;
  VARIANT text;
  ::VariantInit(&text);
  V_VT(&text) = VT_NULL;
  // unreadable fails Get and notInteger holds VT_NULL; both are dropped with no pause, and good
  // still gets through.
  FakeEvent unreadable(Int32(9), static_cast<HRESULT>(WBEM_E_NOT_FOUND)), notInteger(text), good(Int32(5));
  w.events.script = {{static_cast<HRESULT>(WBEM_E_FAILED), nullptr},  // failed wait: nothing delivered
                     {S_OK, nullptr},           // success that delivered nothing
                     {S_OK, &unreadable},
                     {S_OK, &notInteger},
                     {S_OK, &good}};
  EXPECT_EQ(RunEventListenerOn(w.platform), 0u);
  EXPECT_EQ(w.platform.forwarded, (std::vector<std::uint32_t>{5}));
  // The failed wait is followed by a 1 s back-off slept as four 250 ms slices, then a new locator
  // and blanket. The empty success pauses 1000 ms in one call, and the two unusable events add no
  // calls. Then 5 is forwarded, and the spent script stops the run.
  EXPECT_EQ(w.platform.calls,
            (Calls{"init", "security", "locator", "blanket", "pause 250", "pause 250", "pause 250", "pause 250",
                   "locator", "blanket", "pause 1000", "forward 5", "uninit"}))
      << "a failed wait subscribes anew after 1 s; a wait that delivered nothing pauses 1 s";
  for (FakeEvent* e : {&unreadable, &notInteger, &good}) EXPECT_EQ(e->refs, 0) << "event " << e;
}

// Integer variants of at most 32 bits give the ID, with signed ones sign-extended (VT_I1 -1
// becomes 0xFFFFFFFF, VT_UI1 0xFF stays 0xFF). 64-bit, floating, boolean and empty variants are
// skipped.
TEST(Listener, EventIdFromEveryIntegerTypeOfAtMost32Bits) {
  const struct {
    VARTYPE type;
    LONGLONG raw;  // stored through the member of `type`
    std::optional<std::uint32_t> forwarded;
  } rows[] = {
      {VT_I1, 4, 4u},          {VT_I1, -1, 0xFFFFFFFFu}, {VT_UI1, 0xFF, 0xFFu},      {VT_I2, 7, 7u},
      {VT_I2, -2, 0xFFFFFFFEu}, {VT_UI2, 0xFFFF, 0xFFFFu}, {VT_I4, 3, 3u},           {VT_I4, -1, 0xFFFFFFFFu},
      {VT_UI4, 0xC1010001, 0xC1010001u}, {VT_INT, 5, 5u},   {VT_UINT, 0x41010001, 0x41010001u},
      {VT_I8, 4, std::nullopt}, {VT_UI8, 4, std::nullopt}, {VT_R8, 4, std::nullopt}, {VT_BOOL, -1, std::nullopt},
      {VT_EMPTY, 0, std::nullopt},
  };
  for (const auto& row : rows) {
    VARIANT v;
    ::VariantInit(&v);
    V_VT(&v) = row.type;
    // All eight bytes are filled first, so reading a wider member than the type owns gives a wrong
    // value and fails the row.
    V_I8(&v) = static_cast<LONGLONG>(0x5A5A5A5A5A5A5A5A);  // sentinel in the bytes the type does not own
    switch (row.type) {
      case VT_I1: V_I1(&v) = static_cast<CHAR>(row.raw); break;
      case VT_UI1: V_UI1(&v) = static_cast<BYTE>(row.raw); break;
      case VT_I2: V_I2(&v) = static_cast<SHORT>(row.raw); break;
      case VT_UI2: V_UI2(&v) = static_cast<USHORT>(row.raw); break;
      case VT_I4: V_I4(&v) = static_cast<LONG>(row.raw); break;
      case VT_UI4: V_UI4(&v) = static_cast<ULONG>(row.raw); break;
      case VT_INT: V_INT(&v) = static_cast<INT>(row.raw); break;
      case VT_UINT: V_UINT(&v) = static_cast<UINT>(row.raw); break;
      case VT_I8: V_I8(&v) = row.raw; break;
      case VT_UI8: V_UI8(&v) = static_cast<ULONGLONG>(row.raw); break;
      case VT_R8: V_R8(&v) = static_cast<double>(row.raw); break;
      case VT_BOOL: V_BOOL(&v) = static_cast<VARIANT_BOOL>(row.raw); break;
      default: break;
    }
    World w;
    // after shows that the listener goes on once a variant is rejected: 9 is forwarded in every
    // row.
    FakeEvent event(v), after(Int32(9));
    w.events.script = {{S_OK, &event}, {S_OK, &after}};
    EXPECT_EQ(RunEventListenerOn(w.platform), 0u) << "type " << row.type;
    std::vector<std::uint32_t> expected;
    if (row.forwarded) expected.push_back(*row.forwarded);
    expected.push_back(9);
    EXPECT_EQ(w.platform.forwarded, expected) << "type " << row.type << " value " << row.raw;
  }
}

// Sum of the pauses between two "locator" calls of the recovery, in order.
std::vector<DWORD> BackOffs(const FakePlatform& platform) {
  std::vector<DWORD> backOffs;
  DWORD sum = 0;
  bool afterFirstLocator = false;
  for (const auto& call : platform.calls) {
    if (call == "locator") {
      // The first locator is set-up and starts the count; each later one closes a back-off. For
      // example, four 250 ms pauses followed by a locator give 1000.
      if (afterFirstLocator) backOffs.push_back(sum);
      afterFirstLocator = true;
      sum = 0;
    } else if (call.rfind("pause ", 0) == 0) {
      sum += static_cast<DWORD>(std::stoul(call.substr(6)));
    }
  }
  return backOffs;
}

TEST(ListenerRecovery, FailedWaitsSubscribeAnewWithAGrowingBackOffAndEventsFlowAgain) {
  const HRESULT kDisconnected = RPC_E_DISCONNECTED;
  const HRESULT kTransport = static_cast<HRESULT>(WBEM_E_TRANSPORT_FAILURE);
  const HRESULT kShuttingDown = static_cast<HRESULT>(WBEM_E_SHUTTING_DOWN);
  const HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  // Each row's waits come before one event, 4, which must still be forwarded after recovery. In
  // the second row, the failed wait backs off 1000 ms and the reconnect fails; it backs off 2000
  // ms and fails again; it backs off 4000 ms and then connects, so the back-off doubles per failed
  // attempt.
  const struct {
    const char* name;
    std::deque<Step> waits;          // before the event that must still be forwarded
    std::deque<HRESULT> reconnects;  // results of ConnectServer after the first
    std::vector<DWORD> backOffs;
  } rows[] = {
      {"three failed waits", {{kDisconnected, nullptr}, {kTransport, nullptr}, {kShuttingDown, nullptr}}, {},
       {1000, 2000, 4000}},
      {"one failed wait, WMI down for two attempts", {{kUnavailable, nullptr}}, {kUnavailable, kUnavailable, S_OK},
       {1000, 2000, 4000}},
      {"end of the subscription", {{WBEM_S_FALSE, nullptr}}, {}, {1000}},
      {"a good wait between two failures starts the back-off afresh",
       {{kDisconnected, nullptr}, {WBEM_S_TIMEDOUT, nullptr}, {kDisconnected, nullptr}}, {}, {1000, 1000}},
      {"back-off grows to 60 s and stays",
       {{E_FAIL, nullptr}, {E_FAIL, nullptr}, {E_FAIL, nullptr}, {E_FAIL, nullptr}, {E_FAIL, nullptr},
        {E_FAIL, nullptr}, {E_FAIL, nullptr}, {E_FAIL, nullptr}},
       {}, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
  };
  for (const auto& row : rows) {
    World w;
    FakeEvent four(Int32(4));
    // The scripted steps come first, so 4 is reached only after every failure has been recovered
    // from.
    w.events.script = row.waits;
    w.events.script.push_back({S_OK, &four});
    // The first ConnectServer is the set-up; only reconnections read these results.
    w.locator.laterConnects = row.reconnects;
    EXPECT_EQ(RunEventListenerOn(w.platform), 0u) << row.name;
    EXPECT_EQ(w.platform.forwarded, (std::vector<std::uint32_t>{4})) << row.name;
    // In the 60 s row, doubling from 1000 reaches 32000 after six failures; the seventh would be
    // 64000 and is held at 60000, as is the eighth.
    EXPECT_EQ(BackOffs(w.platform), row.backOffs) << row.name;
    // Back-offs of up to 60 s are slept in slices no longer than kStopCheckMs, so a stop is seen
    // between slices.
    for (DWORD pause : w.platform.pauses) EXPECT_LE(pause, kStopCheckMs) << row.name << ": a stop must be seen";
    // Every object of every subscription is released once, and COM is left last.
    EXPECT_EQ(w.locator.releases, w.platform.locators) << row.name;
    EXPECT_EQ(w.services.releases, w.locator.connects) << row.name;
    EXPECT_EQ(w.events.releases, w.services.queries) << row.name;
    EXPECT_EQ(four.refs, 0) << row.name;
    EXPECT_EQ(w.platform.calls.back(), "uninit") << row.name;
    EXPECT_EQ(w.platform.lines.size(), 0u) << row.name;
  }
}

// With real sleeps and a wait that always fails, the stop lands mid back-off, and the thread must
// still end within 2 s with exit code 0.
TEST(ListenerRecovery, StopEndsTheThreadWithinTwoSecondsEvenMidBackOff) {
  const struct {
    const char* name;
    DWORD stopAfterMs;  // the back-offs run 1 s, 2 s, 4 s: these land inside the 2nd and 3rd
  } rows[] = {{"inside the 2 s back-off", 1800}, {"inside the 4 s back-off", 4500}};
  for (const auto& row : rows) {
    World w;
    w.platform.realPauses = true;
    // Every wait fails, so the listener only alternates between back-offs and new subscriptions
    // until it is stopped.
    w.events.failForGood = RPC_E_DISCONNECTED;
    // 99 marks that the thread has not yet stored a result.
    DWORD exitCode = 99;
    std::thread listener([&] { exitCode = RunEventListenerOn(w.platform); });
    ::Sleep(row.stopAfterMs);
    // Timed from setting the flag rather than from the start, so only the stop's latency is
    // measured.
    const ULONGLONG stopAt = ::GetTickCount64();
    w.platform.stop = true;
    listener.join();
    const ULONGLONG ms = ::GetTickCount64() - stopAt;
    EXPECT_LT(ms, 2000u) << row.name;
    EXPECT_EQ(exitCode, 0u) << row.name;
    // Two or more waits show that a back-off had ended and a new subscription had been made before
    // the stop.
    EXPECT_GE(w.events.calls.size(), 2u) << row.name << ": it subscribed anew at least once";
    EXPECT_EQ(w.locator.releases, w.platform.locators) << row.name;
    EXPECT_EQ(w.events.releases, w.services.queries) << row.name;
    EXPECT_EQ(w.platform.calls.back(), "uninit") << row.name;
  }
}

// The listener's COM security and the window thread's first use of the shell: the thread
// starter returns only once security is settled, however long it takes, within its bound.
// A scripted thread reads these before it settles, so a row's values are never seen by the next.
std::atomic<bool> gSecurityDone{false};
DWORD gSecurityDelayMs = 0;
HRESULT gInitResult = S_OK;

// Thread entry that gets the settle event as its parameter; the platform takes it over and
// signals, then closes, it on SecuritySettled.
DWORD WINAPI ScriptedListener(void* settled) {
  World w;
  w.platform.settledEvent = static_cast<HANDLE>(settled);
  w.platform.securityDelayMs = gSecurityDelayMs;
  w.platform.securityDone = &gSecurityDone;
  w.platform.initResult = gInitResult;
  return RunEventListenerOn(w.platform);
}

// Entry that takes over the event but never signals it; it outlasts its row's 300 ms bound by 1200
// ms.
DWORD WINAPI SilentListener(void* settled) {
  ::Sleep(1500);  // never signals, but ends
  ::CloseHandle(static_cast<HANDLE>(settled));
  return 1;
}

// A minimum of 350 ms in the slow row shows that the start waited out the 400 ms security. The
// silent row's 250 to 1400 ms shows that it returned on its 300 ms bound rather than at the
// thread's 1500 ms end.
TEST(ListenerStart, ReturnsOnlyWhenSecurityIsSettledOrTheBoundPasses) {
  const struct {
    const char* name;
    LPTHREAD_START_ROUTINE entry;
    DWORD securityDelayMs;
    HRESULT initResult;
    DWORD boundMs;
    bool securityDoneAtReturn;
    double minMs, maxMs;
  } rows[] = {
      {"slow security", ScriptedListener, 400, S_OK, 5000, true, 350, 3000},
      {"quick security", ScriptedListener, 0, S_OK, 5000, true, 0, 2000},
      {"COM initialisation fails", ScriptedListener, 0, static_cast<HRESULT>(0x80004005), 5000, false, 0, 2000},
      {"listener never signals", SilentListener, 0, S_OK, 300, false, 250, 1400},
  };
  // When init fails, the event is still signalled right after it, so the start returns quickly
  // with security never run.
  for (const auto& row : rows) {
    gSecurityDone.store(false);
    gSecurityDelayMs = row.securityDelayMs;
    gInitResult = row.initResult;
    const ULONGLONG start = ::GetTickCount64();
    // True in every row, even when the bound passes with no signal, so the result does not tell
    // whether security settled.
    ASSERT_TRUE(StartListenerThread(row.entry, row.boundMs)) << row.name;
    const double ms = static_cast<double>(::GetTickCount64() - start);
    // Read at return, this is true only if the wait ended on a settle that followed security.
    EXPECT_EQ(gSecurityDone.load(), row.securityDoneAtReturn) << row.name;
    EXPECT_GE(ms, row.minMs) << row.name;
    EXPECT_LT(ms, row.maxMs) << row.name;
  }
}

}  // namespace
