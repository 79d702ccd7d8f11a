// What a handle of hsolve_factor or hsolve_lstsq_factor holds: a square
// factorisation (plan/later.h), or a tall A's least-squares reduction with
// its panels (plan/least_squares.h), the report and the accuracy.
#pragma once

#include <memory>

#include "householder/accuracy.h"
#include "library/hsolve.h"
#include "plan/later.h"
#include "plan/least_squares.h"

struct hsolve_factorization {
    plan::kept_factor kept;  // kept.n the order of R, for either kind
    hsolve_method method = HSOLVE_METHOD_EXPLICIT;
    hsolve_report report{};
    householder::expected_accuracy accuracy;  // with has_accuracy
    bool has_accuracy = false;
    // hsolve_lstsq_factor's: solved through hsolve_lstsq_factor_solve alone.
    std::unique_ptr<plan::least_squares> tall;
};
