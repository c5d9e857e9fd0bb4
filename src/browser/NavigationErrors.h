#pragma once

#include <QString>

// Why a page could not be loaded, in words a user can act on, from what Chromium says
// ("net::ERR_NAME_NOT_RESOLVED"): "the host is not known (net::ERR_NAME_NOT_RESOLVED)". The
// code stays at the end, for whoever searches for it.
QString NavigationErrorText(const QString& chromiumError);

// The same for an HTTP status of the page's document: "the server answered 404 (not found)".
QString HttpStatusText(int status);

// Whether an https address typed without its scheme may be tried as plain http after this
// error: the server could not be reached over https at all (refused, reset, no TLS), never
// a certificate that is not trusted (that would be a silent downgrade).
bool MayTryPlainHttpAfter(const QString& chromiumError);
