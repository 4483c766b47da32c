import { useSignaling } from '../signaling/facade';
import { MyDeviceCard } from './MyDeviceCard';
import { RecentDevicesCard } from './RecentDevicesCard';
import { RemoteConnectCard } from './RemoteConnectCard';

export function HomeScreen() {
  const signaling = useSignaling();
  return (
    <div className="mx-auto grid max-w-[72rem] gap-5 lg:grid-cols-2" data-testid="home">
      <MyDeviceCard />
      <RemoteConnectCard signaling={signaling} />
      <RecentDevicesCard signaling={signaling} />
    </div>
  );
}
