/*
 * Exposes Pexilo as a pluginlib nodelet, building it with both node handles at init.
 */
#include <pexilo/pexilo_nodelet.h>

#include <pluginlib/class_list_macros.hpp>

namespace pexilo
{

void PexiloNodelet::onInit()
{
  pexilo.reset(new Pexilo(getNodeHandle(), getPrivateNodeHandle()));
}

}  // namespace pexilo

PLUGINLIB_EXPORT_CLASS(pexilo::PexiloNodelet, nodelet::Nodelet)
