#pragma once
// Online revocation checks of certificates, for server trusts judged with a revocation policy:
// OCSP (the responders named in the certificate's authority information) and CRLs (from its
// distribution points), fetched through libcurl with short time-outs. Answers are kept for the
// process for as long as they are valid (an OCSP answer until its next update, a CRL until its
// next one), so a check a kept answer settles sends nothing. Any thread; a check that fetches
// blocks its caller for up to a few seconds per source.

#include <cstddef>

using X509 = struct x509_st;

namespace net::revocation {

enum class Status { good, revoked, unknown };

// The status of `certificate`, issued by `issuer`, by the methods the revocation option bits
// allow (see TrustPolicy: OCSP, CRL, both when neither is named), OCSP first unless CRLs are
// preferred; the first definite answer stands. With network access disabled only kept answers
// count. Unknown when no source answers (unreachable, no source named, an answer that does not
// verify or is out of date, or a responder that does not know the certificate).
Status check(X509* certificate, X509* issuer, unsigned long flags);

// Forgets every kept answer.
void forgetAnswers();

} // namespace net::revocation
