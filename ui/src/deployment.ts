// Deployment endpoints injected at build time from config/deployment.json.
export interface Deployment {
  readonly signalingUrl: string;
  readonly turnCredentialUrl: string;
  readonly stunHosts: readonly string[];
  readonly releasesUrl: string;
  readonly webSite: string;
}

declare const __KVN_DEPLOYMENT__: Deployment;

export const deployment: Deployment = __KVN_DEPLOYMENT__;
