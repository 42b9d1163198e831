#ifndef PEXILO_PEXILO_NODELET_H
#define PEXILO_PEXILO_NODELET_H

#include <boost/shared_ptr.hpp>
#include <nodelet/nodelet.h>

#include <pexilo/pexilo.h>

namespace pexilo
{

// Runs one QR-code localisation inside a nodelet manager, on the nodelet's single-threaded queue.
class PexiloNodelet : public nodelet::Nodelet
{
public:
  void onInit() override;

private:
  boost::shared_ptr<Pexilo> pexilo;
};

}  // namespace pexilo

#endif  // PEXILO_PEXILO_NODELET_H
