#pragma once

// Typed access to the `bazi_full` block of a natal chart result, as the four-pillar cards read it.

#include "utils/json.h"

#include <memory>

// Each getter gives its part of the block, or an empty map or list when the part is missing or
// null. A part that is present with another JSON kind throws MalformedChart rather than
// passing for empty, so the cards show the build-error view instead of blank pillars.
// A nested getter reads its key from the outer getter's result.
struct BaziFullResponse
{
    // Shares the chart result's block; nothing is copied.
    std::shared_ptr<const Json> data;

    const Json &bazi() const;
    const Json &shishen() const;
    const Json &tianGanShishen() const;
    const Json &shensha() const;
    const Json &rizhuShensha() const;
    const Json &riganShensha() const;
    const Json &nianzhiShensha() const;
    const Json &dayun() const;
    const Json &liunian() const;
    const Json &taiYuanMingGong() const;
    const Json &taiyuanDetail() const;
    const Json &mingongDetail() const;
    const Json &shengongDetail() const;
};
