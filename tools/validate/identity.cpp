// The record, the identity answers and every text, as a host reads them.
#include "identity_checks.h"
#include "validate.h"

namespace halvenor::validate {

void checkIdentity(Context& ctx) {
    Reasons why;
    auto fx = EffectInstance::create(ctx.entry);
    if (!fx) {
        ctx.report.fail("identity", {"the entry answered null"});
        return;
    }
    checkRecord(*fx->effect(), why);
    checkFixedAnswers(*fx, why);
    checkCapabilities(*fx, why);
    checkTexts(*fx, why);
    checkParameterIndices(*fx, why);
    ctx.report.verdict("identity", why.list(), "record, answers and texts in marker-filled buffers");
}

}  // namespace halvenor::validate
