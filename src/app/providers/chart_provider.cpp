/*
 * Keeps a reference to the API client, which must outlive the provider.
 */
#include "providers/chart_provider.h"

ChartProvider::ChartProvider(ApiService &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
}
