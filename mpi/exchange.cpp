#include "mpi/exchange.h"

#include "mpi/idle_wait.h"
#include "mpi/layout.h"

namespace distributed {

namespace {

// What the reflection is, as sent: the flags and counts as doubles, which
// hold them exactly.
struct header {
    double skip, nu, v_finite, support_count, cancellation;
};

// MPI_Bcast, waited for as a short wait that may be long on a busy
// machine.
void broadcast(void* buffer, int count, int root, MPI_Comm comm)
{
    MPI_Request request;
    MPI_Ibcast(buffer, count, MPI_DOUBLE, root, comm, &request);
    wait_yielding(request);
}

}  // namespace

void share_reflection(void* context, std::size_t k, bool holder, householder::column_reflection& r,
                      double* v, std::size_t* support)
{
    const exchange_context& x = *static_cast<exchange_context*>(context);
    const int root = static_cast<int>(holder_of(k, x.parts, tile_columns));
    const std::size_t m = x.n - k;

    header h{};
    if (holder)
        h = {r.skip ? 1.0 : 0.0, r.nu, r.v_finite ? 1.0 : 0.0, static_cast<double>(r.support_count),
             r.cancellation};
    broadcast(&h, 5, root, x.comm);
    if (!holder) {
        r = {};
        r.skip = h.skip != 0;
        r.nu = h.nu;
        r.v_finite = h.v_finite != 0;
        r.support_count = static_cast<std::size_t>(h.support_count);
        r.cancellation = h.cancellation;
    }
    if (r.skip)
        return;

    if (!r.v_finite) {
        // v as the whole column gave it, inf and NaN included.
        broadcast(v, static_cast<int>(m), root, x.comm);
        r.v_whole = true;
        return;
    }
    // The places of the support (as doubles, which hold them exactly), then
    // v there.
    const std::size_t count = r.support_count;
    double* places = x.wire;
    double* values = x.wire + count;
    if (holder)
        for (std::size_t p = 0; p < count; ++p) {
            places[p] = static_cast<double>(support[p]);
            values[p] = v[support[p]];
        }
    broadcast(x.wire, static_cast<int>(2 * count), root, x.comm);
    if (!holder) {
        for (std::size_t p = 0; p < count; ++p) {
            support[p] = static_cast<std::size_t>(places[p]);
            v[support[p]] = values[p];
        }
        r.v_whole = false;
    }
}

}  // namespace distributed
