#pragma once
// What each browser argument of the window configuration
// (config::browser_args) becomes on WebKitGTK. WebKitGTK takes no command
// line for its web process, so the host carries each argument out itself,
// once, when it creates the web context (HostApp::Impl::ensure_web_context):
//
// --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,
//   OptimizationHints,Translate,AutofillServerCommunication,msOneAuthWAM
//     WebKitGTK has none of these features (no built-in PDF or web UI
//     surfaces, reputation service, hint fetching, translation, autofill
//     server or account broker): nothing to switch off.
// --disable-background-networking, --disable-component-update,
// --disable-domain-reliability, --disable-sync, --metrics-recording-only
//     WebKitGTK makes no background, update, reliability, sync or metrics
//     traffic of its own. Intelligent tracking prevention, which would keep
//     its own statistics, is switched off on the data manager.
// --no-pings
//     Hyperlink auditing pings go to hosts other than the app's own, which the
//     resolver rule below already cuts off.
// --host-resolver-rules="MAP * ~NOTFOUND , EXCLUDE localhost ,
//   EXCLUDE *.localhost , EXCLUDE 127.0.0.1"
//     The web context's network proxy is set to a custom proxy on a port
//     that refuses every connection, with localhost, *.localhost and
//     127.0.0.1 as the hosts that bypass it: every other host name fails,
//     the page's own origins and the backend on 127.0.0.1 are reached
//     directly. Navigation away from the app is refused as well
//     (decide-policy).

#include <string_view>

namespace orven::host {

// The proxy that stands for "host not found": port 9 (discard) on the
// loopback interface, where nothing listens.
inline constexpr std::string_view unreachable_proxy = "http://127.0.0.1:9";
inline constexpr std::string_view hosts_reached_directly[] = { "localhost", "*.localhost", "127.0.0.1" };

} // namespace orven::host
